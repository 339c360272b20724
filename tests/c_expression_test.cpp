// evaluateCExpression: integer constant expressions as a C compiler with 32-bit int and 64-bit
// long reads them (the expected values were checked against gcc on x86-64), in values and in
// the conditions of #if; the refusals with the token that each one names.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <sstream>
#include <string>

#include "Common/Tools/c_expression.h"
#include "test_support.h"

namespace {

// A file's defines: "NAME body" for an object-like macro, "NAME(" for a function-like one.
struct Macros {
    std::vector<std::string> lines;
};

uint8_t lookUpMacro(const void* context, const char* name, uint32_t length, CMacroBody* body)
{
    const Macros* macros = static_cast<const Macros*>(context);
    for (const std::string& line : macros->lines) {
        if (line.compare(0, length, name, length) != 0) continue;
        if (line.size() == length || line[length] == ' ') {
            body->begin = line.data() + std::min<size_t>(line.size(), length + 1);
            body->end = line.data() + line.size();
            return C_MACRO_OBJECT;
        }
        if (line[length] == '(') return C_MACRO_FUNCTION;
    }
    return C_MACRO_UNDEFINED;
}

const char* typeName(uint8_t type)
{
    static const char* const names[] = {"int", "unsigned", "long", "unsigned long", "long long",
                                        "unsigned long long"};
    return type < 6 ? names[type] : "?";
}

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
    std::string rest;
};

Outcome evaluate(const std::string& text, CExprMode mode, const Macros& macros = {})
{
    CValue value{0xDEAD, 99};
    CExprEnd end{nullptr, nullptr, 0};
    const CExprResult result = evaluateCExpression(text.data(), text.data() + text.size(), mode,
                                                   lookUpMacro, &macros, &value, &end);
    std::ostringstream what;
    if (result == C_EXPR_OK) {
        const bool negative = (value.type & 1u) == 0 && (value.bits >> 63) != 0;
        if (negative) {
            what << '-' << (0 - value.bits);
        } else {
            what << value.bits;
        }
        what << ' ' << typeName(value.type);
    } else {
        what << resultName(result) << " '"
             << (end.culprit ? std::string(end.culprit, end.culpritLength) : "(none)") << "'";
    }
    Outcome outcome{what.str(), ""};
    if (end.stop >= text.data() && end.stop <= text.data() + text.size()) {
        outcome.rest = std::string(end.stop, text.data() + text.size());
    } else {
        outcome.rest = "(stop outside the text)";
    }
    return outcome;
}

struct Case {
    const char* text;
    const char* want;  // "value type", or "REFUSAL 'culprit'"
};

void expectCases(const Case* cases, size_t count, CExprMode mode, const Macros& macros = {})
{
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        const Outcome have = evaluate(c.text, mode, macros);
        EXPECT_EQ(have.what, c.want) << "\"" << c.text << "\": have " << have.what << ", want "
                                     << c.want;
    }
}

template <size_t N>
void expectCases(const Case (&cases)[N], CExprMode mode, const Macros& macros = {})
{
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

TEST(CExpressionLiterals, TakeCsFormsSuffixesAndTypes)
{
    expectCases(kLiterals, C_EXPR_VALUE);
}

TEST(CExpressionLiterals, RefuseWhatRunsIntoLettersOrDigitsOfNoBase)
{
    expectCases(kBadLiterals, C_EXPR_VALUE);
}

}  // namespace
