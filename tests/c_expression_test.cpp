// evaluateCExpression: integer constant expressions as a C compiler with 32-bit int and 64-bit
// long reads them (the expected values were checked against gcc on x86-64), in values and in
// the conditions of #if; the refusals with the token that each one names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Tools/c_expression.h"
#include "test_support.h"

namespace {

// A file's defines: "NAME body" for an object-like macro, "NAME(" for a function-like one.
struct Macros {
    // A line is matched from its first character, so the name stands there with no "#define" and
    // no leading blank. Bodies handed out by lookUpMacro point into these strings, so the struct
    // must stay alive and unchanged while an evaluation or its culprit pointer is in use.
    std::vector<std::string> lines;
};

// The callback that evaluateCExpression asks about a name. It scans the lines in order and the
// first match wins, so a second define of the same name would have no effect. The name comes with
// a length and is compared by it, not up to a null byte. body is filled in for an object-like
// macro only.
uint8_t lookUpMacro(const void* context, const char* name, uint32_t length, CMacroBody* body)
{
    // The context is the address of the Macros that the test passed next to this function; the
    // cast holds only as long as those two arguments are passed together.
    const Macros* macros = static_cast<const Macros*>(context);
    for (const std::string& line : macros->lines) {
        // A line shorter than the name fails here, because compare then sees fewer characters.
        // What passes may still be a longer name: "W" matches the start of "WIDTH 16", and only
        // the character behind it, tested below, tells the two apart.
        if (line.compare(0, length, name, length) != 0) continue;
        // The size is tested before line[length] is read, for a define that is only a name, such
        // as "EMPTY".
        if (line.size() == length || line[length] == ' ') {
            // The body starts behind the one blank that follows the name: for "W (8 * 2)" and
            // length 1 that is offset 2, "(8 * 2)". For "EMPTY" length + 1 would be 6 in a string
            // of 5, so min holds begin at 5, which is also end: an empty body.
            body->begin = line.data() + std::min<size_t>(line.size(), length + 1);
            body->end = line.data() + line.size();
            return C_MACRO_OBJECT;
        }
        // Only a parenthesis directly behind the name makes a macro function-like, as in C.
        // "HEIGHT (2 * 2)" has a blank there and was already returned as object-like above.
        if (line[length] == '(') return C_MACRO_FUNCTION;
    }
    // Names that are merely the beginning of some define's name end up here too.
    return C_MACRO_UNDEFINED;
}

// The type's number is the index, so the order of the strings must follow the C_TYPE_ values. A
// number outside the table gives "?", which matches no expected string, instead of a read behind
// the array.
const char* typeName(uint8_t type)
{
    static const char* const names[] = {"int", "unsigned", "long", "unsigned long", "long long",
                                        "unsigned long long"};
    return type < 6 ? names[type] : "?";
}

// Indexed by the result's value, so the strings must stand in the order of the enumerators, with
// C_EXPR_TOO_DEEP as the last. A result added in the middle needs its name at the same place here,
// or the failures after it are reported under the wrong names.
const char* resultName(CExprResult result)
{
    static const char* const names[] = {"OK", "EMPTY", "SYNTAX", "BAD_LITERAL", "LITERAL_TOO_LARGE",
                                        "DIVISION_BY_ZERO", "OVERFLOW", "UNDEFINED_NAME", "CAST",
                                        "CALL", "FUNCTION_MACRO", "UNSUPPORTED", "TOO_DEEP"};
    return result <= C_EXPR_TOO_DEEP ? names[result] : "?";
}

// What an evaluation gave, as one comparable string: "value type" or "REFUSAL 'culprit'", and
// the rest of the text behind the stop.
struct Outcome {
    std::string what;
    // Taken from the caller's text, not from a macro body. expectCases does not look at it; the
    // test of where an expression ends does.
    std::string rest;
};

// Runs one evaluation and turns everything it gave into strings. The pointers in CExprEnd lead
// into the text or into a macro's body, so they are copied out here and the Outcome stays valid
// after both are gone.
Outcome evaluate(const std::string& text, CExprMode mode, const Macros& macros = {})
{
    // Values that no expected row has: if the evaluator reported OK without storing a value, the
    // outcome would read "57005 ?" and the row would fail.
    CValue value{0xDEAD, 99};
    // Null pointers make a stop or a culprit that was not set visible, as "(stop outside the
    // text)" and "(none)" below.
    CExprEnd end{nullptr, nullptr, 0};
    const CExprResult result = evaluateCExpression(text.data(), text.data() + text.size(), mode,
                                                   lookUpMacro, &macros, &value, &end);
    std::ostringstream what;
    if (result == C_EXPR_OK) {
        // Even type numbers are the signed types. Their bits are sign-extended to 64, for int as
        // well, so the top bit is the sign: -1 as int is all 64 bits set. For an unsigned type the
        // same top bit is only a large value.
        const bool negative = (value.type & 1u) == 0 && (value.bits >> 63) != 0;
        if (negative) {
            // The magnitude is computed in unsigned arithmetic, which also works for the lowest
            // value: 0 - 0x8000000000000000 is 9223372036854775808 again, printed behind the
            // minus. Negating it as a signed number would overflow.
            what << '-' << (0 - value.bits);
        } else {
            what << value.bits;
        }
        what << ' ' << typeName(value.type);
    } else {
        // The culprit has no terminating null byte and may lie inside a macro's body, so it is
        // copied by its length.
        what << resultName(result) << " '"
             << (end.culprit ? std::string(end.culprit, end.culpritLength) : "(none)") << "'";
    }
    Outcome outcome{what.str(), ""};
    // The stop has to lie in the caller's text even when the last token came from a macro's body.
    // The end itself is allowed: it means that the whole text was used, and the rest is then
    // empty.
    if (end.stop >= text.data() && end.stop <= text.data() + text.size()) {
        outcome.rest = std::string(end.stop, text.data() + text.size());
    } else {
        outcome.rest = "(stop outside the text)";
    }
    return outcome;
}

struct Case {
    // Converted to a std::string for each evaluation, so a row cannot hold a null byte.
    const char* text;
    const char* want;  // "value type", or "REFUSAL 'culprit'"
};

// Checks a table of rows against one mode and one set of macros. Only the value or the refusal is
// compared, not where the evaluation stopped.
void expectCases(const Case* cases, size_t count, CExprMode mode, const Macros& macros = {})
{
    // EXPECT, not ASSERT, so that a failing row does not hide the rows behind it; the message
    // carries the row's text because the line number is the same for all.
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        const Outcome have = evaluate(c.text, mode, macros);
        EXPECT_EQ(have.what, c.want) << "\"" << c.text << "\": have " << have.what << ", want "
                                     << c.want;
    }
}

// Takes the length from the array's type, so that rows can be added to a table without a count to
// keep in step. It works for real arrays only; a pointer needs the overload above.
template <size_t N>
void expectCases(const Case (&cases)[N], CExprMode mode, const Macros& macros = {})
{
    // Four arguments fit only the overload with a count, so this does not call itself.
    expectCases(cases, N, mode, macros);
}

// Literal forms and suffixes, and the type that C gives each (C11 6.4.4.1).
const Case kLiterals[] = {
    {"0", "0 int"},
    {"00", "0 int"},
    {"42", "42 int"},
    {"017", "15 int"},
    {"0x1f", "31 int"},
    {"0XAb", "171 int"},
    {"0b00011000", "24 int"},
    {"0B101", "5 int"},
    {"2147483647", "2147483647 int"},
    {"2147483648", "2147483648 long"},
    {"4294967295", "4294967295 long"},
    {"0x7FFFFFFF", "2147483647 int"},
    {"0x80000000", "2147483648 unsigned"},
    {"0xFFFFFFFF", "4294967295 unsigned"},
    {"020000000000", "2147483648 unsigned"},
    {"0b11111111111111111111111111111111", "4294967295 unsigned"},
    {"0x100000000", "4294967296 long"},
    {"9223372036854775807", "9223372036854775807 long"},
    {"0x7FFFFFFFFFFFFFFF", "9223372036854775807 long"},
    {"0x8000000000000000", "9223372036854775808 unsigned long"},
    {"0xFFFFFFFFFFFFFFFF", "18446744073709551615 unsigned long"},
    {"1u", "1 unsigned"},
    {"1U", "1 unsigned"},
    {"4294967295u", "4294967295 unsigned"},
    {"4294967296u", "4294967296 unsigned long"},
    {"18446744073709551615u", "18446744073709551615 unsigned long"},
    {"1l", "1 long"},
    {"1L", "1 long"},
    {"0xFFFFFFFFFFFFFFFFL", "18446744073709551615 unsigned long"},
    {"1ll", "1 long long"},
    {"1LL", "1 long long"},
    {"0xFFFFFFFFFFFFFFFFll", "18446744073709551615 unsigned long long"},
    {"1ul", "1 unsigned long"},
    {"1uL", "1 unsigned long"},
    {"1Ul", "1 unsigned long"},
    {"1UL", "1 unsigned long"},
    {"1lu", "1 unsigned long"},
    {"1lU", "1 unsigned long"},
    {"1Lu", "1 unsigned long"},
    {"1LU", "1 unsigned long"},
    {"1ull", "1 unsigned long long"},
    {"1uLL", "1 unsigned long long"},
    {"1Ull", "1 unsigned long long"},
    {"1ULL", "1 unsigned long long"},
    {"1llu", "1 unsigned long long"},
    {"1llU", "1 unsigned long long"},
    {"1LLu", "1 unsigned long long"},
    {"1LLU", "1 unsigned long long"},
    {"0x10u", "16 unsigned"},
    {"0b1ull", "1 unsigned long long"},
    {"017L", "15 long"},
};

// The whole token is named, not the character at fault: in "1 + 0x4g" it is "0x4g". A prefix needs
// at least one digit behind it ("0x", "0xu"), a leading 0 makes the number octal ("08"), and the
// two letters of a long long suffix must have the same case ("1lL").
const Case kBadLiterals[] = {
    {"0x4g", "BAD_LITERAL '0x4g'"},
    {"08", "BAD_LITERAL '08'"},
    {"0779", "BAD_LITERAL '0779'"},
    {"0b2", "BAD_LITERAL '0b2'"},
    {"0b", "BAD_LITERAL '0b'"},
    {"0x", "BAD_LITERAL '0x'"},
    {"0xu", "BAD_LITERAL '0xu'"},
    {"1.5", "BAD_LITERAL '1.5'"},
    {".5", "BAD_LITERAL '.5'"},
    {"1.", "BAD_LITERAL '1.'"},
    {"1e5", "BAD_LITERAL '1e5'"},
    {"1e+5", "BAD_LITERAL '1e+5'"},
    // C's pp-number takes the sign behind an e: this is one token, not 0xe + 1.
    {"0xe+1", "BAD_LITERAL '0xe+1'"},
    {"0x1p-3", "BAD_LITERAL '0x1p-3'"},
    {"12abc", "BAD_LITERAL '12abc'"},
    {"1_000", "BAD_LITERAL '1_000'"},
    {"1'000", "BAD_LITERAL '1'000'"},
    {"1lL", "BAD_LITERAL '1lL'"},
    {"1Ll", "BAD_LITERAL '1Ll'"},
    {"1uu", "BAD_LITERAL '1uu'"},
    {"1lul", "BAD_LITERAL '1lul'"},
    {"1ulu", "BAD_LITERAL '1ulu'"},
    {"1lll", "BAD_LITERAL '1lll'"},
    {"1wb", "BAD_LITERAL '1wb'"},
    {"1f", "BAD_LITERAL '1f'"},
    {"(0x4g)", "BAD_LITERAL '0x4g'"},
    {"1 + 0x4g", "BAD_LITERAL '0x4g'"},
    // A literal that no type holds; the digits of no base are told first.
    {"9223372036854775808", "LITERAL_TOO_LARGE '9223372036854775808'"},
    {"9223372036854775808l", "LITERAL_TOO_LARGE '9223372036854775808l'"},
    {"9223372036854775808ll", "LITERAL_TOO_LARGE '9223372036854775808ll'"},
    {"18446744073709551616u", "LITERAL_TOO_LARGE '18446744073709551616u'"},
    {"0x10000000000000000", "LITERAL_TOO_LARGE '0x10000000000000000'"},
    {"99999999999999999999999", "LITERAL_TOO_LARGE '99999999999999999999999'"},
    {"0x10000000000000000g", "BAD_LITERAL '0x10000000000000000g'"},
};

// A decimal literal without u tries signed types only, while a hexadecimal, octal or binary one
// tries the unsigned type of each width as well. So 2147483648 is a long, but the same number as
// 0x80000000 is an unsigned. A suffix sets the lowest type, not the final one: 4294967296u does
// not fit 32 bits and becomes unsigned long.
TEST(CExpressionLiterals, TakeCsFormsSuffixesAndTypes)
{
    expectCases(kLiterals, C_EXPR_VALUE);
}

// The decimal 9223372036854775808 is 2^63, one more than the largest signed value, and is refused
// with no suffix, with l and with ll. With a u the limit lies at 2^64, so 18446744073709551616u is
// the first that fails; in hexadecimal that is the first number of 17 digits.
TEST(CExpressionLiterals, RefuseWhatRunsIntoLettersOrDigitsOfNoBase)
{
    expectCases(kBadLiterals, C_EXPR_VALUE);
}

// Precedence and associativity: each row against the grouping that C gives it.
const Case kPrecedence[] = {
    {"1 + 2 * 3", "7 int"},
    {"(1 + 2) * 3", "9 int"},
    {"10 - 3 - 2", "5 int"},
    {"100 / 10 / 5", "2 int"},
    {"2 * 3 % 4", "2 int"},
    {"7 % 4 * 3", "9 int"},
    {"1 << 2 + 1", "8 int"},
    {"1 + 2 << 1", "6 int"},
    {"16 >> 1 >> 2", "2 int"},
    {"1 << 2 < 5", "1 int"},
    {"3 < 2 == 0", "1 int"},
    {"1 == 2 < 3", "1 int"},
    {"6 & 3 == 3", "0 int"},
    {"6 ^ 3 & 5", "7 int"},
    {"1 | 6 ^ 3", "5 int"},
    {"1 | 2 && 0", "0 int"},
    {"0 && 1 || 1", "1 int"},
    {"1 || 0 && 0", "1 int"},
    {"1 ? 2 : 3 ? 4 : 5", "2 int"},
    {"0 ? 2 : 0 ? 4 : 5", "5 int"},
    {"0 ? 2 : 3 ? 4 : 5", "4 int"},
    {"1 ? 0 ? 6 : 7 : 8", "7 int"},
    {"1 || 0 ? 10 : 20", "10 int"},
    {"-1 + 2", "1 int"},
    {"-2 * -3", "6 int"},
    {"- -1", "1 int"},
    {"~0", "-1 int"},
    {"~0 + 1", "0 int"},
    {"!0 + 1", "2 int"},
    {"!!5", "1 int"},
    {"-!0", "-1 int"},
    {"+3", "3 int"},
    {"((((((8))))))", "8 int"},
    {"7 / 2", "3 int"},
    {"-7 / 2", "-3 int"},
    {"-7 % 2", "-1 int"},
    {"7 % -2", "1 int"},
    {"-7 / -2", "3 int"},
    // The shapes that real files use for sizes and values.
    {"(8 * 2)", "16 int"},
    {"(8+8)", "16 int"},
    {"(2*8)", "16 int"},
    {"8<<1", "16 int"},
    {"(3 + 1)", "4 int"},
    {"0x80 | 0x01", "129 int"},
    {"(1<<3)|(1<<5)", "40 int"},
    {"0x01 + 0x10", "17 int"},
    {"0b00011000", "24 int"},
    {"(0x12)", "18 int"},
};

// Usual arithmetic conversions and promotions with 32-bit int and 64-bit long.
const Case kConversions[] = {
    {"-1 < 0u", "0 int"},
    {"-1 < 0l", "1 int"},
    {"-1 < 0ul", "0 int"},
    {"-1L < 0xFFFFFFFF", "1 int"},
    {"-1 > 0xFFFFFFFF", "0 int"},
    {"-1 == 0xFFFFFFFF", "1 int"},
    {"-1L == 0xFFFFFFFF", "0 int"},
    {"-1LL < 0xFFFFFFFFFFFFFFFF", "0 int"},
    {"-1LL < 1ul", "0 int"},
    {"1u - 2", "4294967295 unsigned"},
    {"1ul - 2", "18446744073709551615 unsigned long"},
    {"1u - 2L", "-1 long"},
    {"1ll - 2ul", "18446744073709551615 unsigned long long"},
    {"1l + 1ll", "2 long long"},
    {"1u + 1ll", "2 long long"},
    {"1ul + 1ll", "2 unsigned long long"},
    {"~0u", "4294967295 unsigned"},
    {"-0x80000000", "2147483648 unsigned"},
    {"-2147483648", "-2147483648 long"},
    {"-2147483647 - 1", "-2147483648 int"},
    {"0x7FFFFFFFu + 1", "2147483648 unsigned"},
    {"4294967295u + 1", "0 unsigned"},
    {"0u - 1 > 0", "1 int"},
    {"2147483647 + 1L", "2147483648 long"},
    {"65536L * 65536", "4294967296 long"},
    {"65536u * 65536", "0 unsigned"},
    {"0xFFFFFFFFu * 0xFFFFFFFFu", "1 unsigned"},
    {"(-2147483647L - 1) / -1", "2147483648 long"},
    {"-1 / 2u", "2147483647 unsigned"},
    {"-1 % 10u", "5 unsigned"},
    {"-7 >> 1", "-4 int"},
    {"-1 >> 31", "-1 int"},
    {"0xFFFFFFFF >> 4", "268435455 unsigned"},
    {"0x80000000 >> 31", "1 unsigned"},
    // A shift has the type of its left operand; the count's type does not count.
    {"1 << 31u", "OVERFLOW '<<'"},
    {"1u << 31", "2147483648 unsigned"},
    {"1u << 31L", "2147483648 unsigned"},
    {"3u << 31", "2147483648 unsigned"},
    {"1L << 31", "2147483648 long"},
    {"1L << 62", "4611686018427387904 long"},
    {"1UL << 63", "9223372036854775808 unsigned long"},
    {"1 << 30", "1073741824 int"},
    // Relations, equality, ! and the logical operators give int.
    {"(0u < 1) - 2", "-1 int"},
    {"!0u - 2", "-1 int"},
    {"(1ul && 1ul) - 2", "-1 int"},
    {"(1ul == 1) - 2", "-1 int"},
    // ?: takes the usual arithmetic conversions of its second and third operands.
    {"1 ? -1 : 0u", "4294967295 unsigned"},
    {"0 ? 1 : -1L", "-1 long"},
    {"1 ? -1 : 0ul", "18446744073709551615 unsigned long"},
    {"1ull ? 2 : 3", "2 int"},
    {"0 ? 0x4 : 0x80000000", "2147483648 unsigned"},
    // Bitwise operators in the common type.
    {"-1 & 0xFFu", "255 unsigned"},
    {"-1 | 0u", "4294967295 unsigned"},
    {"-1L & 0xFFFFFFFF", "4294967295 long"},
    {"0x80000000 ^ -1", "2147483647 unsigned"},
};

// What C leaves undefined is refused, naming the operator; what it leaves unevaluated is not.
const Case kUndefinedArithmetic[] = {
    {"0x7FFFFFFF + 1", "OVERFLOW '+'"},
    {"2147483647 + 1", "OVERFLOW '+'"},
    {"-2147483647 - 2", "OVERFLOW '-'"},
    {"65536 * 65536", "OVERFLOW '*'"},
    {"-65536 * 65536", "OVERFLOW '*'"},
    {"46341 * 46341", "OVERFLOW '*'"},
    {"46340 * 46340", "2147395600 int"},
    {"-(-2147483647 - 1)", "OVERFLOW '-'"},
    {"(-2147483647 - 1) / -1", "OVERFLOW '/'"},
    {"(-2147483647 - 1) % -1", "OVERFLOW '%'"},
    {"0x7FFFFFFFFFFFFFFF + 1", "OVERFLOW '+'"},
    {"-0x7FFFFFFFFFFFFFFF - 2", "OVERFLOW '-'"},
    {"0x100000000 * 0x80000000", "OVERFLOW '*'"},
    {"0x100000000 * 0x7FFFFFFF", "9223372032559808512 long"},
    {"-0x100000000 * 0x80000000", "-9223372036854775808 long"},
    {"(-0x7FFFFFFFFFFFFFFF - 1) / -1", "OVERFLOW '/'"},
    {"-(-0x7FFFFFFFFFFFFFFF - 1)", "OVERFLOW '-'"},
    {"1 << 32", "OVERFLOW '<<'"},
    {"1 >> 32", "OVERFLOW '>>'"},
    {"1u >> 32", "OVERFLOW '>>'"},
    {"1L << 64", "OVERFLOW '<<'"},
    {"1 << -1", "OVERFLOW '<<'"},
    {"1 >> -1", "OVERFLOW '>>'"},
    {"1 << 0xFFFFFFFF", "OVERFLOW '<<'"},
    {"-1 << 1", "OVERFLOW '<<'"},
    {"1 << 31", "OVERFLOW '<<'"},
    {"3 << 30", "OVERFLOW '<<'"},
    {"1L << 63", "OVERFLOW '<<'"},
    {"3L << 62", "OVERFLOW '<<'"},
    {"1 / 0", "DIVISION_BY_ZERO '/'"},
    {"1 % 0", "DIVISION_BY_ZERO '%'"},
    {"1 / (2 - 2)", "DIVISION_BY_ZERO '/'"},
    {"1u % 0u", "DIVISION_BY_ZERO '%'"},
    {"0 && 1 / 0", "0 int"},
    {"1 || 1 / 0", "1 int"},
    {"0 && (0x7FFFFFFF + 1)", "0 int"},
    {"1 || 1 << 40", "1 int"},
    {"1 ? 2 : 1 / 0", "2 int"},
    {"0 ? 1 / 0 : 3", "3 int"},
    {"0 ? -(-2147483647 - 1) : 3", "3 int"},
    {"0 && (1 || 1 / 0)", "0 int"},
    {"1 && 1 / 0", "DIVISION_BY_ZERO '/'"},
    {"0 || 1 / 0", "DIVISION_BY_ZERO '/'"},
    {"1 ? 1 / 0 : 3", "DIVISION_BY_ZERO '/'"},
    // The arm not taken still gives its type, and must still be C.
    {"1 ? 2 : 1u / 0", "2 unsigned"},
    {"0 && 0x4g", "BAD_LITERAL '0x4g'"},
    {"0 && UNDEFINED", "UNDEFINED_NAME 'UNDEFINED'"},
    {"1 ? 2 : (int)3", "CAST '('"},
};

// The rows use numbers for which a wrong grouping shows: "1 << 2 + 1" is 1 << 3 = 8, where (1 <<
// 2) + 1 would be 5, and "10 - 3 - 2" is 5, where grouping from the right would give 9. Division
// truncates towards zero and the remainder takes the sign of the left operand: -7 / 2 is -3 and -7
// % 2 is -1.
TEST(CExpressionValues, FollowCsPrecedenceAndAssociativity)
{
    expectCases(kPrecedence, C_EXPR_VALUE);
}

// Where signed meets unsigned of the same width, the signed operand becomes unsigned: in "-1 < 0u"
// the -1 turns into 4294967295, so the result is 0. A wider signed type holds every 32-bit
// unsigned value, so "-1L < 0xFFFFFFFF" is 1. "-2147483648" is a long because the minus is applied
// to a literal that is already one.
TEST(CExpressionValues, ConvertAndPromoteAsCWithA32BitIntAndA64BitLong)
{
    expectCases(kConversions, C_EXPR_VALUE);
}

// The rows sit on both sides of each limit: 46340 * 46340 is 2147395600 and fits an int, 46341 *
// 46341 is 2147488281 and does not. In an operand that is skipped, overflow and division by zero
// are let through, but a bad literal, an unknown name or a cast is still refused, since the
// operand is read all the same.
TEST(CExpressionValues, RefuseWhatCLeavesUndefinedUnlessUnevaluated)
{
    expectCases(kUndefinedArithmetic, C_EXPR_VALUE);
}

// #if arithmetic: every type 64 bits wide (a literal takes its type as if int were too), names
// that no define gives are 0, and "defined" asks the file's defines.
const Case kConditions[] = {
    {"0xFFFFFFFF > -1", "1 long long"},
    {"0xFFFFFFFFFFFFFFFF > -1", "0 long long"},
    {"0xFFFFFFFFFFFFFFFF", "18446744073709551615 unsigned long long"},
    {"-1 < 0u", "0 long long"},
    {"1 ? -1 : 0u", "18446744073709551615 unsigned long long"},
    {"2147483647 + 1", "2147483648 long long"},
    {"65536 * 65536", "4294967296 long long"},
    {"1 << 40", "1099511627776 long long"},
    {"1 << 31", "2147483648 long long"},
    {"1 << 63", "OVERFLOW '<<'"},
    {"1u << 63", "9223372036854775808 unsigned long long"},
    {"1 << 64", "OVERFLOW '<<'"},
    {"0x7FFFFFFFFFFFFFFF + 1", "OVERFLOW '+'"},
    {"9223372036854775808", "LITERAL_TOO_LARGE '9223372036854775808'"},
    {"1 / 0", "DIVISION_BY_ZERO '/'"},
    {"0 && 1 / 0", "0 long long"},
    {"!0", "1 long long"},
    {"3 > 2", "1 long long"},
    {"UNDEFINED", "0 long long"},
    {"UNDEFINED + 1", "1 long long"},
    {"!UNDEFINED", "1 long long"},
    {"WIDTH", "16 long long"},
    {"WIDTH > 8 && HEIGHT == 4", "1 long long"},
    {"defined WIDTH", "1 long long"},
    {"defined(WIDTH)", "1 long long"},
    {"defined ( WIDTH )", "1 long long"},
    {"defined UNDEFINED", "0 long long"},
    {"defined(UNDEFINED)", "0 long long"},
    {"!defined UNDEFINED", "1 long long"},
    {"defined FUNCTION", "1 long long"},
    {"defined EMPTY", "1 long long"},
    {"defined WIDTH && WIDTH > 8", "1 long long"},
    {"defined UNDEFINED || defined(HEIGHT)", "1 long long"},
    {"defined(WIDTH) + defined HEIGHT + defined X", "2 long long"},
    {"DEFINED_WIDTH", "1 long long"},
    {"SELF", "1 long long"},
    {"EMPTY 1", "1 long long"},
    {"FUNCTION", "FUNCTION_MACRO 'FUNCTION'"},
    {"FUNCTION(1)", "FUNCTION_MACRO 'FUNCTION'"},
    {"f(1)", "CALL 'f'"},
    {"__has_include(<x.h>)", "CALL '__has_include'"},
    {"defined", "SYNTAX 'defined'"},
    {"defined(WIDTH", "SYNTAX 'defined'"},
    {"defined 1", "SYNTAX 'defined'"},
    {"defined()", "SYNTAX 'defined'"},
    {"(int)1", "CAST '('"},
    {"'a'", "UNSUPPORTED ''a''"},
    {"sizeof(int)", "UNSUPPORTED 'sizeof'"},
};

// EMPTY and FUNCTION count as defined although neither can stand for a value. In SELF the name
// inside its own body is not expanded again and counts as an unknown name, so the result is 0 + 1.
// DEFINED_WIDTH shows "defined" working when it comes out of a macro's body.
const Macros kConditionMacros{{"WIDTH 16", "HEIGHT (2 * 2)", "EMPTY", "FUNCTION(x) x",
                               "DEFINED_WIDTH defined(WIDTH)", "SELF SELF + 1"}};

// The same text can differ from value mode: 0xFFFFFFFF is a signed 4294967295 here, so it is
// greater than -1. 0xFFFFFFFFFFFFFFFF does not fit the signed type and is unsigned; -1 is
// converted to that same number, and "greater" gives 0.
TEST(CExpressionConditions, ReadAsCsPreprocessorIn64BitsWithDefined)
{
    expectCases(kConditions, C_EXPR_CONDITION, kConditionMacros);
}

// WIDTH is in the macros that are passed, so these refusals come from the mode and not from a
// missing define. With a parenthesis behind it "defined" reads like any unknown name that is
// called.
TEST(CExpressionConditions, DefinedIsAnOrdinaryNameInValues)
{
    const Case cases[] = {
        {"defined WIDTH", "UNDEFINED_NAME 'defined'"},
        {"defined(WIDTH)", "CALL 'defined'"},
    };
    expectCases(cases, C_EXPR_VALUE, kConditionMacros);
}

// Object-like macros expand in place, as text: "A * 2" with A "1 + 1" is 3, as in C.
const Macros kMacros{{
    "W (8 * 2)",
    "H W + 1",
    "ONE_PLUS 1 + 1",
    "PLUS +",
    "OPEN (",
    "EMPTY",
    "HEX 0x80",
    "BIT(n) (1 << (n))",
    "SELF SELF",
    "SELF_PLUS (SELF_PLUS + 1)",
    "PING PONG",
    "PONG PING",
    "TWO 1 2",
    "PAIR 1, 2",
    "BAD 0x4g",
    "BIG 0xFFFFFFFF",
    "CAST_BYTE (unsigned char)",
    "UNSIGNED unsigned",
    "NAMED LATER",
}};

// Bodies are spliced in without parentheses around them: "H * 2" becomes W + 1 * 2, which is 16 +
// 2 = 18 and not 34. A cycle ends at the name that would be expanded a second time, so PING goes
// to PONG and back and names PING. "-BIG" is 1 in 32-bit unsigned arithmetic, hence not below 0.
const Case kMacroCases[] = {
    {"W", "16 int"},
    {"(W)", "16 int"},
    {"H", "17 int"},
    {"H * 2", "18 int"},
    {"ONE_PLUS * 2", "3 int"},
    {"1 PLUS 2", "3 int"},
    {"OPEN 1 + 2) * 3", "9 int"},
    {"EMPTY 5", "5 int"},
    {"5 EMPTY", "5 int"},
    {"HEX | 0x01", "129 int"},
    {"BIG", "4294967295 unsigned"},
    {"-BIG < 0", "0 int"},
    {"BIT(3)", "FUNCTION_MACRO 'BIT'"},
    {"BIT", "FUNCTION_MACRO 'BIT'"},
    {"1 + BIT", "FUNCTION_MACRO 'BIT'"},
    {"SELF", "UNDEFINED_NAME 'SELF'"},
    {"SELF_PLUS", "UNDEFINED_NAME 'SELF_PLUS'"},
    {"PING", "UNDEFINED_NAME 'PING'"},
    {"PONG", "UNDEFINED_NAME 'PONG'"},
    {"TWO", "SYNTAX '2'"},
    {"PAIR", "SYNTAX ','"},
    {"BAD", "BAD_LITERAL '0x4g'"},
    {"CAST_BYTE 0x80", "CAST '('"},
    {"(UNSIGNED)1", "CAST '('"},
    {"NAMED", "UNDEFINED_NAME 'LATER'"},
    {"EMPTY", "EMPTY ''"},
    {"1 +", "SYNTAX '+'"},
    {"1 + EMPTY", "SYNTAX '+'"},
};

// TWO and PAIR are refused although "1 2" or "1, 2" written directly in the text would end the
// expression behind the 1. Behind a leftover token of a macro's body there is no place in the text
// at which the caller could go on.
TEST(CExpressionMacros, ExpandObjectLikeMacrosAsCDoesAndRefuseTheRest)
{
    expectCases(kMacroCases, C_EXPR_VALUE, kMacros);
}

// A culprit inside a macro's body points into the body that the lookup gave.
TEST(CExpressionMacros, ACulpritInABodyPointsIntoTheBody)
{
    // The evaluator is called directly here because evaluate copies the culprit into a string, and
    // the address is what this test is about.
    const std::string text = "TWO";
    CValue value{0, 0};
    CExprEnd end{};
    ASSERT_EQ(evaluateCExpression(text.data(), text.data() + text.size(), C_EXPR_VALUE,
                                  lookUpMacro, &kMacros, &value, &end),
              C_EXPR_SYNTAX);
    // 12 is the position of TWO in kMacros. The ASSERT below stops the test with a clear message
    // when lines are added or removed in front of it.
    const std::string& body = kMacros.lines[12];
    ASSERT_EQ(body, "TWO 1 2");
    // Both sides are char pointers, so the addresses are compared, not the text. In "TWO 1 2" the
    // 2 stands at offset 6.
    EXPECT_EQ(end.culprit, body.data() + 6);
    EXPECT_EQ(end.culpritLength, 1u);
}

// The expression ends in front of the first token at depth 0 that cannot continue it; the
// caller judges what stands there.
TEST(CExpressionEnd, StopsInFrontOfWhatCannotContinueTheExpression)
{
    // Blanks in front of the stop are skipped, so "16 }" leaves "}" and trailing blanks leave
    // nothing. An empty macro is used up as well: "1 EMPTY, 2" stops at the comma. When there is
    // no expression at all, the token found instead is both the culprit and the start of the rest.
    const struct {
        const char* text;
        const char* want;
        const char* rest;
    } cases[] = {
        {"0x01, 0x02", "1 int", ", 0x02"},
        {"0x01 ,", "1 int", ","},
        {"16 }", "16 int", "}"},
        {"(8 * 2)   ", "16 int", ""},
        {"  8", "8 int", ""},
        {"\t8\r\n", "8 int", ""},
        {"0x01 0x03,", "1 int", "0x03,"},
        {"1 x", "1 int", "x"},
        {"(1) (2)", "1 int", "(2)"},
        {"1 ~2", "1 int", "~2"},
        {"1;", "1 int", ";"},
        {"1 : 2", "1 int", ": 2"},
        {"1)", "1 int", ")"},
        {"1 ? 2 : 3, 4", "2 int", ", 4"},
        {"W, 2", "16 int", ", 2"},
        {"1 EMPTY, 2", "1 int", ", 2"},
        {"1 # 2", "1 int", "# 2"},
        {"", "EMPTY ''", ""},
        {"   ", "EMPTY ''", ""},
        {" , 1", "EMPTY ','", ", 1"},
        {"}", "EMPTY '}'", "}"},
    };
    // kMacros is passed for the rows with W and EMPTY; the others do not depend on it.
    for (const auto& c : cases) {
        const Outcome have = evaluate(c.text, C_EXPR_VALUE, kMacros);
        EXPECT_EQ(have.what, c.want) << "\"" << c.text << "\": have " << have.what << ", want "
                                     << c.want;
        EXPECT_EQ(have.rest, c.rest) << "\"" << c.text << "\": have rest \"" << have.rest
                                     << "\", want \"" << c.rest << "\"";
    }
}

// The text's end is textEnd, not a NUL: what lies behind it is never read.
TEST(CExpressionEnd, ReadsNothingBehindTheTextsEnd)
{
    const char text[] = "12 + 3 4";
    // Each length cuts the text where reading on would change the answer: 1 leaves "1" and not 12,
    // 2 leaves "12", 4 and 5 leave a plus without its right operand although a 3 follows in
    // memory, and 6 leaves "12 + 3".
    for (const size_t length : {1, 2, 4, 5, 6}) {
        CValue value{0, 0};
        CExprEnd end{};
        // The text holds no name, so neither a lookup nor a context is given.
        const CExprResult result = evaluateCExpression(text, text + length, C_EXPR_VALUE, nullptr,
                                                       nullptr, &value, &end);
        const std::string shown(text, length);
        if (length == 1 || length == 2) {
            EXPECT_EQ(result, C_EXPR_OK) << shown;
            EXPECT_EQ(value.bits, length == 1 ? 1u : 12u) << shown;
        } else if (length == 6) {
            EXPECT_EQ(result, C_EXPR_OK) << shown;
            EXPECT_EQ(value.bits, 15u) << shown;
        } else {
            EXPECT_EQ(result, C_EXPR_SYNTAX) << shown;
        }
        // Checked for the refusals as well. Equality is allowed because the stop may stand
        // directly behind the last character.
        EXPECT_LE(end.stop, text + length) << shown;
    }
}

// Each refusal names the token that a message can show.
const Case kRefusals[] = {
    {"(int)5", "CAST '('"},
    {"(unsigned char)0x80", "CAST '('"},
    {"( const int )1", "CAST '('"},
    {"1 + (long)2", "CAST '('"},
    {"(uint8_t)0x80", "UNDEFINED_NAME 'uint8_t'"},
    {"ROWS * 2", "UNDEFINED_NAME 'ROWS'"},
    {"int", "UNDEFINED_NAME 'int'"},
    {"f(1)", "CALL 'f'"},
    {"f (1)", "CALL 'f'"},
    {"\"abc\"", "UNSUPPORTED '\"abc\"'"},
    {"\"a\\\"b\" 1", "UNSUPPORTED '\"a\\\"b\"'"},
    {"'a'", "UNSUPPORTED ''a''"},
    {"'\\''", "UNSUPPORTED ''\\'''"},
    {"L'a'", "UNSUPPORTED 'L'a''"},
    {"u8\"x\"", "UNSUPPORTED 'u8\"x\"'"},
    {"\"open", "UNSUPPORTED '\"open'"},
    {"sizeof(int)", "UNSUPPORTED 'sizeof'"},
    {"sizeof x", "UNSUPPORTED 'sizeof'"},
    {"_Alignof(int)", "UNSUPPORTED '_Alignof'"},
    {"1 = 2", "UNSUPPORTED '='"},
    {"1 += 2", "UNSUPPORTED '+='"},
    {"1 <<= 2", "UNSUPPORTED '<<='"},
    {"1 |= 2", "UNSUPPORTED '|='"},
    {"++1", "UNSUPPORTED '++'"},
    {"--1", "UNSUPPORTED '--'"},
    {"1--", "UNSUPPORTED '--'"},
    {"(1, 2)", "UNSUPPORTED ','"},
    {"1[2]", "UNSUPPORTED '['"},
    {"1 .x", "UNSUPPORTED '.'"},
    {"1->x", "UNSUPPORTED '->'"},
    {"1 +", "SYNTAX '+'"},
    {"1 + * 2", "SYNTAX '*'"},
    {"*1", "SYNTAX '*'"},
    {")", "SYNTAX ')'"},
    {"(1", "SYNTAX '('"},
    {"(1 2)", "SYNTAX '2'"},
    {"(1 ; 2)", "SYNTAX ';'"},
    {"()", "SYNTAX ')'"},
    {"(", "SYNTAX '('"},
    {"1 ? 2", "SYNTAX '?'"},
    {"1 ? 2 , 3", "SYNTAX ','"},
    {"1 ? : 3", "SYNTAX ':'"},
    {"-", "SYNTAX '-'"},
};

// When the text ends too early, the token still waiting is named: "(" in "(1", "?" in "1 ? 2". A
// type keyword in parentheses is seen as a cast, but "uint8_t" is to the evaluator a name like any
// other and is refused as undefined. A comma ends an expression at depth 0 and is refused inside
// parentheses.
TEST(CExpressionRefusals, NameTheOffendingToken)
{
    expectCases(kRefusals, C_EXPR_VALUE);
}

// Builds texts whose nesting follows from a number, so that the tests below can go exactly up to a
// limit and one beyond it.
std::string repeated(const std::string& piece, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i) text += piece;
    return text;
}

// Parentheses, unary operators, pending binary operators, ?: and expansions nest at most
// C_EXPR_MAX_DEPTH deep together.
TEST(CExpressionRefusals, NestingIsBounded)
{
    // Taken from the evaluator's own constant, so the rows move along when the limit changes. It
    // has to be even: the rows with n / 2 must add up to exactly n levels, and n minus signs must
    // cancel out.
    const size_t n = C_EXPR_MAX_DEPTH;
    EXPECT_EQ(evaluate(repeated("(", n) + "1" + repeated(")", n), C_EXPR_VALUE).what, "1 int");
    // One level more than the row above, and the culprit is the parenthesis that goes too far. The
    // two rows together fix the limit exactly.
    EXPECT_EQ(evaluate(repeated("(", n + 1) + "1" + repeated(")", n + 1), C_EXPR_VALUE).what,
              "TOO_DEEP '('");
    // The blank keeps the minus signs apart; "--" would be read as one token and refused as
    // unsupported.
    EXPECT_EQ(evaluate(repeated("- ", n) + "1", C_EXPR_VALUE).what, "1 int");
    EXPECT_EQ(evaluate(repeated("- ", n + 1) + "1", C_EXPR_VALUE).what, "TOO_DEEP '-'");
    // ?: groups from the right, so each one lies in the third operand of the one before it and
    // none is finished until the last 1 is read.
    EXPECT_EQ(evaluate(repeated("0 ? 0 : ", n) + "1", C_EXPR_VALUE).what, "1 int");
    // Each operator waits for its right operand, the operand parenthesised: 16 + 16 levels.
    EXPECT_EQ(evaluate(repeated("1 + (", n / 2) + "1" + repeated(")", n / 2), C_EXPR_VALUE).what,
              std::to_string(n / 2 + 1) + " int");
    // The same nesting already uses all n levels, so the plus in the innermost parentheses is the
    // one too many.
    EXPECT_EQ(evaluate(repeated("1 + (", n / 2) + "1 + 1" + repeated(")", n / 2), C_EXPR_VALUE)
                  .what,
              "TOO_DEEP '+'");
    // A left-associative chain waits for one right operand at a time.
    EXPECT_EQ(evaluate("1" + repeated(" + 1", 2 * n), C_EXPR_VALUE).what,
              std::to_string(2 * n + 1) + " int");
    EXPECT_EQ(evaluate(repeated("0 ? 0 : ", n + 1) + "1", C_EXPR_VALUE).what, "TOO_DEEP '?'");

    // A chain of macros, each naming the next: M0 is M1, ..., the last one is 7.
    Macros chain;
    for (size_t i = 0; i < n; ++i) {
        // The blank behind the name makes each one object-like for lookUpMacro.
        chain.lines.push_back("M" + std::to_string(i) + " M" + std::to_string(i + 1));
    }
    chain.lines.push_back("M" + std::to_string(n) + " 7");
    // From M1 to the last macro there are exactly n expansions.
    EXPECT_EQ(evaluate("M1", C_EXPR_VALUE, chain).what, "7 int");
    const std::string tooDeep = "TOO_DEEP 'M" + std::to_string(n) + "'";
    // Starting at M0 adds one expansion, so the limit is met when the last macro of the chain is
    // reached, and its name is the culprit.
    EXPECT_EQ(evaluate("M0", C_EXPR_VALUE, chain).what, tooDeep);
    // Expansions and parentheses count together.
    EXPECT_EQ(evaluate("(M1)", C_EXPR_VALUE, chain).what, tooDeep);
}

// Macros that name the next one twice would double the work at each level.
TEST(CExpressionRefusals, TheTokensOfOneEvaluationAreBounded)
{
    Macros doubling;
    const size_t levels = 20;
    for (size_t i = 0; i < levels; ++i) {
        // D0 becomes "(D1 + D1)", D1 becomes "(D2 + D2)" and so on, so each level doubles the
        // number of ones that come out at the end.
        doubling.lines.push_back("D" + std::to_string(i) + " (D" + std::to_string(i + 1) + " + D" +
                                 std::to_string(i + 1) + ")");
    }
    doubling.lines.push_back("D" + std::to_string(levels) + " 1");
    // 2^7 ones with their operators and parentheses fit; 2^20 do not.
    EXPECT_EQ(evaluate("D13", C_EXPR_VALUE, doubling).what, "128 int");
    // Only the kind of refusal is compared; the name of the culprit is cut off.
    EXPECT_EQ(evaluate("D0", C_EXPR_VALUE, doubling).what.substr(0, 8), "TOO_DEEP");
    // A line of plain tokens is far below the bound.
    EXPECT_EQ(evaluate("1" + repeated(" + 1", 127), C_EXPR_VALUE).what, "128 int");
}

// A value as a lone literal reads: parseLong's clamp to the 32-bit range.
TEST(CExpressionClamp, ClampsTo32BitsAsALoneLiteralReads)
{
    const struct {
        // Bits first, then type. The type decides how the bits are read before the clamp: all 64
        // bits set is -1 as a long, but the largest number as an unsigned long long, which clamps
        // to INT32_MAX. Negative values are given sign-extended to 64 bits.
        CValue value;
        int32_t want;
    } cases[] = {
        {{5, C_TYPE_INT}, 5},
        {{static_cast<uint64_t>(-5), C_TYPE_INT}, -5},
        {{static_cast<uint64_t>(INT32_MIN), C_TYPE_INT}, INT32_MIN},
        {{0xFFFFFFFFu, C_TYPE_UINT}, INT32_MAX},
        {{0x80000000u, C_TYPE_UINT}, INT32_MAX},
        {{0x7FFFFFFFu, C_TYPE_UINT}, INT32_MAX},
        {{0x80000000u, C_TYPE_LONG}, INT32_MAX},
        {{static_cast<uint64_t>(-2147483649LL), C_TYPE_LONG}, INT32_MIN},
        {{static_cast<uint64_t>(-2147483648LL), C_TYPE_LLONG}, INT32_MIN},
        {{static_cast<uint64_t>(-2147483647LL), C_TYPE_LLONG}, -2147483647},
        {{static_cast<uint64_t>(INT64_MIN), C_TYPE_LLONG}, INT32_MIN},
        {{UINT64_MAX, C_TYPE_ULLONG}, INT32_MAX},
        {{UINT64_MAX, C_TYPE_LONG}, -1},
        {{0x1FF, C_TYPE_ULONG}, 0x1FF},
    };
    for (const auto& c : cases) {
        const int32_t have = clampCValue(c.value);
        EXPECT_EQ(have, c.want) << "value " << c.value.bits << " " << typeName(c.value.type)
                                << ": have " << have << ", want " << c.want;
    }
    // "N" and "(N)" read alike, and as parseLong reads N alone.
    for (const char* literal : {"0", "0x10", "010", "255", "2147483647", "2147483648",
                                "4294967295", "0xffffffff", "0x80000000", "0x1FF",
                                "9223372036854775807", "0xFFFFFFFFFFFFFFFF"}) {
        // The parenthesised form goes only to the evaluator; the expected value always comes from
        // the bare literal.
        for (const std::string& text : {std::string(literal), "(" + std::string(literal) + ")"}) {
            CValue value{0, 0};
            CExprEnd end{};
            // ASSERT, because after a refusal the value would say nothing, and its starting 0
            // would even pass for the literal "0".
            ASSERT_EQ(evaluateCExpression(text.data(), text.data() + text.size(), C_EXPR_VALUE,
                                          nullptr, nullptr, &value, &end),
                      C_EXPR_OK)
                << text;
            const int32_t have = clampCValue(value);
            // For 4294967295 the evaluator gives a long and for 0xffffffff an unsigned; both lie
            // above INT32_MAX and must clamp to it, just as parseLong has to give.
            const int32_t want = parseLong(literal, nullptr);
            EXPECT_EQ(have, want) << text << ": have " << have << ", want " << want;
        }
    }
}

}  // namespace
