// Integer constant expressions as C reads them, for the values of size and hotspot defines, of
// the array's elements, and for the conditions of #if and #elif. Private to the codec.
//
// The text is one line (or a macro's body) in the module's memory, comments already turned into
// blanks by the line reader. Names are resolved through the caller's table of the object-like
// macros that the file itself defines; nothing else is predefined. The evaluation allocates
// nothing and keeps no state: its depth (parentheses, operators, macro expansions) is bounded by
// C_EXPR_MAX_DEPTH, beyond which the expression is refused.
#pragma once

#include <cstdint>

// Nesting bound of parentheses, unary operators, binary operators waiting for their right
// operand, ?: and macro expansions together (a bound of the stack that an evaluation takes).
constexpr uint32_t C_EXPR_MAX_DEPTH = 32;

// Bound of the tokens that one evaluation reads, those of the expansions included: macros whose
// bodies name other macros more than once ("#define A (B + B)") would otherwise grow the work
// exponentially with their depth. Far more than one line of text and its macros need.
constexpr uint32_t C_EXPR_MAX_TOKENS = 1024;

// The C types of a value. int is 32 bits; long and long long are 64 bits on every build, so that
// the DLL and the native module read the same numbers.
enum CType : uint8_t {
    C_TYPE_INT = 0,
    C_TYPE_UINT = 1,
    C_TYPE_LONG = 2,
    C_TYPE_ULONG = 3,
    C_TYPE_LLONG = 4,
    C_TYPE_ULLONG = 5,
};

// A value: its bits in two's complement (a signed value of 32 bits sign-extended to 64), and its
// type.
struct CValue {
    uint64_t bits;
    uint8_t type;  // a CType
};

// What a name stands for in the file.
enum CMacroKind : uint8_t {
    C_MACRO_UNDEFINED = 0,
    C_MACRO_OBJECT = 1,    // "#define NAME body": body set
    C_MACRO_FUNCTION = 2,  // "#define NAME(params) body": refused where it is used
};

struct CMacroBody {
    const char* begin;
    const char* end;
};

// Looks a name up among the file's defines; sets *body for an object-like macro.
typedef uint8_t (*CMacroLookup)(const void* context, const char* name, uint32_t length,
                                CMacroBody* body);

enum CExprMode : uint8_t {
    // A define's or an element's value: a name that no define gives is refused.
    C_EXPR_VALUE = 0,
    // The condition of #if or #elif: "defined NAME" and "defined(NAME)" allowed, every other name
    // that no define gives is 0, and arithmetic is in 64 bits (intmax_t, uintmax_t) as C's
    // preprocessor does it.
    C_EXPR_CONDITION = 1,
};

enum CExprResult : uint8_t {
    C_EXPR_OK = 0,
    C_EXPR_EMPTY,               // no expression at the start of the text: its end, or a first
                                // token that is no operator (",", "}", ";", ...), which stop
                                // and culprit point at; a macro whose body is empty is nothing
    C_EXPR_SYNTAX,              // not an expression: an operand or ")" missing, a stray token
    C_EXPR_BAD_LITERAL,         // a literal that runs into letters or digits of no base ("0x4g",
                                // "08", an unknown suffix)
    C_EXPR_LITERAL_TOO_LARGE,   // a literal that no C type holds
    C_EXPR_DIVISION_BY_ZERO,    // "/" or "%" by zero
    C_EXPR_OVERFLOW,            // what C leaves undefined: signed overflow, a shift by a negative
                                // count or by the width or more, a negative value shifted left
    C_EXPR_UNDEFINED_NAME,      // a name that the file does not define (values only)
    C_EXPR_CAST,                // "(type)" in front of an operand
    C_EXPR_CALL,                // "name(" of a name that is no function-like macro
    C_EXPR_FUNCTION_MACRO,      // a function-like macro of the file
    C_EXPR_UNSUPPORTED,         // C that an integer constant expression here does not take:
                                // strings, character constants, sizeof, assignment, "++", ...
    C_EXPR_TOO_DEEP,            // nesting beyond C_EXPR_MAX_DEPTH, or more than
                                // C_EXPR_MAX_TOKENS tokens
};

// Where the evaluation ended, and the token that a refusal names (the literal, the name, the
// operator), as a range of the text or of a macro's body.
struct CExprEnd {
    const char* stop;  // in the evaluated text: behind the expression (blanks behind it passed);
                       // on a refusal, where the reading of the text stopped
    const char* culprit;
    uint32_t culpritLength;
};

// Evaluates the expression that starts at begin (blanks first passed over) and ends in front of
// the first token that cannot continue it outside parentheses (",", "}", ";", the end of the
// text, or any token that cannot follow a complete operand), which end->stop then points at. On
// C_EXPR_OK *value holds the result; on a refusal end->culprit names the token. Blanks are C's
// white space (space, tab, line ends, vertical tab, form feed). lookup may be null: no defines.
CExprResult evaluateCExpression(const char* begin, const char* textEnd, CExprMode mode,
                                CMacroLookup lookup, const void* context, CValue* value,
                                CExprEnd* end);

// A value as a 32-bit define or element reads it: clamped to the int32_t range, as a lone literal
// is (a negative value to INT32_MIN at most, an unsigned or positive one to INT32_MAX at most).
int32_t clampCValue(CValue value);
