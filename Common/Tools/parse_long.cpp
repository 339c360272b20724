// parseLong: an integer literal as strtol reads it with base 0 (white space, sign, 0x for
// hexadecimal, a leading 0 for octal, decimal otherwise), clamped to the 32-bit range and without
// touching errno. Unlike strtol, a "0x" that no hexadecimal digit follows reads no digit at all.
#include "xbm_codec.h"

namespace {

constexpr uint8_t NOT_A_DIGIT = 0xFF;

struct DigitTable {
    uint8_t value[256];
};

constexpr DigitTable makeDigitTable()
{
    DigitTable table{};
    for (int c = 0; c < 256; ++c) table.value[c] = NOT_A_DIGIT;
    for (int c = '0'; c <= '9'; ++c) table.value[c] = static_cast<uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) table.value[c] = static_cast<uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) table.value[c] = static_cast<uint8_t>(c - 'A' + 10);
    return table;
}

constexpr DigitTable kDigit = makeDigitTable();

bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int32_t parseLong(const char* text, const char** end)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (isCSpace(static_cast<char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    uint32_t base = 10;
    if (*p == '0') {
        if (p[1] == 'x' || p[1] == 'X') {
            if (kDigit.value[p[2]] >= 16) {
                if (end) *end = text;
                return 0;
            }
            base = 16;
            p += 2;
        } else {
            base = 8;
        }
    }

    // The magnitude saturates just above 2^31, which is all the clamping needs to know.
    constexpr uint64_t kSaturated = 0x80000001u;
    uint64_t magnitude = 0;
    const unsigned char* digits = p;
    for (uint32_t d; (d = kDigit.value[*p]) < base; ++p) {
        magnitude = magnitude * base + d;
        if (magnitude > kSaturated) magnitude = kSaturated;
    }
    if (p == digits) {
        if (end) *end = text;
        return 0;
    }
    if (end) *end = reinterpret_cast<const char*>(p);
    if (negative) {
        return magnitude >= 0x80000000u ? INT32_MIN : -static_cast<int32_t>(magnitude);
    }
    return magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
}
