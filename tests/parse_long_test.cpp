/*
 * Runs parseLong over a table of literals and compares the value, the distance the end pointer
 * moved and errno with what each row expects. The rows cover bases, signs, leading blanks, missing
 * digits and clamping at both 32-bit limits.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>

#include "test_support.h"

namespace {

struct ParseCase {
    const char* text;
    int32_t value;
    size_t consumed;  // characters behind the literal; 0 when no digit was read
};

// Clamping alters the value but not the count: twenty nines give INT32_MAX with all 20 digits
// consumed. Blanks and signs count too, so two spaces, a tab, a newline and 42 make 6.
const ParseCase kParseCases[] = {
    {"0x10", 16, 4},
    {"0X1f", 31, 4},
    {"010", 8, 3},
    {"08", 0, 1},          // octal stops at 8
    {"0", 0, 1},
    {"+5", 5, 2},
    {"-12", -12, 3},
    {"  \t\n42", 42, 6},
    {"16abc", 16, 2},
    {"0x", 0, 0},          // no hexadecimal digit behind the prefix: nothing read
    {"0xg", 0, 0},
    {"-0x", 0, 0},
    {"abc", 0, 0},
    {"", 0, 0},
    {"-", 0, 0},
    {"2147483647", INT32_MAX, 10},
    {"2147483648", INT32_MAX, 10},
    {"99999999999999999999", INT32_MAX, 20},
    // 2^64 + 8 and 2^32 + 8: a sum that wraps in 64 or 32 bits would read 8.
    {"18446744073709551624", INT32_MAX, 20},
    {"-18446744073709551624", INT32_MIN, 21},
    {"0x10000000000000008", INT32_MAX, 19},
    {"02000000000000000000010", INT32_MAX, 23},
    {"4294967304", INT32_MAX, 10},
    {"0x100000008", INT32_MAX, 11},
    {"-2147483648", INT32_MIN, 11},
    {"-2147483649", INT32_MIN, 11},
    {"0xffffffff", INT32_MAX, 10},
    {"-0x80000000", INT32_MIN, 11},
    {"0x1FF", 0x1FF, 5},
    {"255,", 255, 3},
};

TEST(ParseLong, ReadsLiteralsAsStrtolWithBaseZeroClampedTo32Bits)
{
    for (const ParseCase& c : kParseCases) {
        const char* end = nullptr;
        // Cleared for each row, since strtol reports overflow through errno and a leftover value
        // would fail the check below.
        errno = 0;
        const int32_t value = parseLong(c.text, &end);
        EXPECT_EQ(value, c.value) << "text \"" << c.text << "\"";
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << "text \"" << c.text << "\"";
        EXPECT_EQ(errno, 0) << "errno touched by \"" << c.text << "\"";
        // A null end pointer must be accepted and give the same value.
        EXPECT_EQ(parseLong(c.text, nullptr), c.value);
    }
}

}  // namespace
