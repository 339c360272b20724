// evaluateCExpression: an integer constant expression read as a C compiler reads it, or refused.
//
// A recursive descent over C's grammar of conditional expressions: ?: (right-associative), then
// the binary operators by precedence climbing (left-associative), then the unary operators and
// the operands. Tokens come from a stack of sources: the text, then the bodies of the object-like
// macros being expanded, each source read to its end before the one below it goes on, as C
// rescans a replacement together with the tokens that follow it. A macro's name met while its own
// body is being read is not expanded again; it is then a name that no define gives.
//
// Values are 64-bit patterns with a C type (int 32 bits, long and long long 64): a 32-bit value
// is held sign- or zero-extended, so that one 64-bit operation and a fit to the type give C's
// result. Every operation is done on uint64_t, where nothing is undefined; what C leaves undefined
// (signed overflow, shifts beyond the width or of a negative value) is found before or after it.
//
// An operand that C does not evaluate (the right of && and || when the left decides, the arm of
// ?: not taken) may divide by zero or overflow, as C allows there; its type still counts (the
// result of ?: takes the usual arithmetic conversions of both arms) and it must still be valid C:
// a bad literal, a cast, a call or, for values, a name that no define gives is refused in it as
// a compiler refuses it.
//
// A cast is "(" followed by a type's keyword; "(uint8_t)" is a name in parentheses, which a
// value refuses as a name that no define gives. Character constants are not read: refused with
// the strings. Digit separators ("1'000") are refused as literals.
#include "c_expression.h"

#include "codec_tables.h"

namespace {

enum Op : uint8_t {
    // The binary operators, in the order of kPrecedence.
    OP_MUL,
    OP_DIV,
    OP_MOD,
    OP_ADD,
    OP_SUB,
    OP_SHL,
    OP_SHR,
    OP_LT,
    OP_GT,
    OP_LE,
    OP_GE,
    OP_EQ,
    OP_NE,
    OP_AND,
    OP_XOR,
    OP_OR,
    OP_LAND,
    OP_LOR,
    OP_BINARY_COUNT,
    OP_NOT = OP_BINARY_COUNT,
    OP_COMPL,
    OP_QUEST,
    OP_COLON,
    OP_OPEN,
    OP_CLOSE,
    OP_UNSUPPORTED,  // C's other operators: ++ -- -> [ . and the assignments
    OP_COMMA,
    OP_NONE,         // not an operator: ";", "{", "}", any other byte, and every other token
};

constexpr uint8_t kPrecedence[OP_BINARY_COUNT] = {10, 10, 10, 9, 9, 8, 8, 7, 7, 7, 7, 6, 6, 5, 4,
                                                  3,  2,  1};

enum TokenKind : uint8_t {
    TOKEN_END,       // the end of the text
    TOKEN_NUMBER,    // a pp-number: digits, letters, "." and exponent signs together
    TOKEN_NAME,      // a name that no object-like macro stands for here
    TOKEN_FUNCTION,  // the name of a function-like macro
    TOKEN_DEFINED,   // "defined", in a condition
    TOKEN_QUOTED,    // a string literal or a character constant
    TOKEN_PUNCT,     // an operator or another punctuator: op says which
};

// The names of the types that a cast may start with, and the operators that are words; each
// entry is its length and its letters.
constexpr char kTypeWords[] =
    "\4char\5short\3int\4long\10unsigned\6signed\5_Bool\4bool\5float\6double\4void\5const"
    "\10volatile\6struct\5union\4enum";
constexpr char kOperatorWords[] = "\6sizeof\10_Alignof\7alignof\10_Generic";

struct Source {
    const char* pos;
    const char* end;
    const char* name;  // the macro whose body this is; none for the text
    uint32_t nameLength;
};

struct Parser {
    Source sources[C_EXPR_MAX_DEPTH + 1];  // [0] the text, then the expansions being read
    uint32_t sourceCount;
    uint32_t depth;  // open parentheses, unary operators, ?: and expansions together
    uint32_t parens;
    uint32_t tokensLeft;
    CExprMode mode;
    uint8_t intType;  // of relations, !, && and ||: int, or intmax_t in a condition
    CMacroLookup lookup;
    const void* context;
    // The current token, and the one before it (none at the start).
    const char* token;
    uint32_t length;
    uint8_t kind;
    uint8_t op;
    uint32_t tokenSource;  // its source's index: 0 for the text
    const char* previous;
    uint32_t previousLength;
    const char* culprit;
    uint32_t culpritLength;
};

inline bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool isNameStart(char c)
{
    return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_';
}

inline bool isNameChar(char c)
{
    return isNameStart(c) || isDigit(c);
}

bool isWordIn(const char* list, const char* word, uint32_t length)
{
    for (const char* entry = list; *entry != '\0'; entry += 1 + *entry) {
        if (static_cast<uint32_t>(*entry) != length) continue;
        uint32_t i = 0;
        while (i < length && entry[1 + i] == word[i]) ++i;
        if (i == length) return true;
    }
    return false;
}

inline bool isSigned(uint8_t type)
{
    return (type & 1u) == 0;
}

inline uint32_t widthOf(uint8_t type)
{
    return type < C_TYPE_LONG ? 32 : 64;
}

inline uint64_t signedMax(uint8_t type)
{
    return type < C_TYPE_LONG ? INT32_MAX : INT64_MAX;
}

// The bits of a value converted to type, as C converts (modulo the width for a 32-bit type).
inline uint64_t fit(uint64_t bits, uint8_t type)
{
    if (type == C_TYPE_INT) return ((bits & 0xFFFFFFFFu) ^ 0x80000000u) - 0x80000000u;
    if (type == C_TYPE_UINT) return bits & 0xFFFFFFFFu;
    return bits;
}

// The usual arithmetic conversions; a CType is its rank times two, plus one when unsigned.
uint8_t commonType(uint8_t a, uint8_t b)
{
    if (a == b) return a;
    if (isSigned(a) == isSigned(b)) return a > b ? a : b;
    const uint8_t s = isSigned(a) ? a : b;
    const uint8_t u = isSigned(a) ? b : a;
    if (u > s) return u;                          // the unsigned one ranks at least as high
    if (widthOf(s) > widthOf(u)) return s;        // the signed one holds all its values
    return static_cast<uint8_t>(s | 1u);          // the unsigned type of the signed one's rank
}

// Out of line, as the other rare paths: the 32-bit module is measured in bytes.
__attribute__((noinline)) CExprResult refuseAt(Parser& p, CExprResult result, const char* token,
                                               uint32_t length)
{
    p.culprit = token;
    p.culpritLength = length;
    return result;
}

__attribute__((noinline)) CExprResult refuse(Parser& p, CExprResult result)
{
    return refuseAt(p, result, p.token, p.length);
}

// A nested construct begins: the current token opens it.
CExprResult enter(Parser& p)
{
    return ++p.depth > C_EXPR_MAX_DEPTH ? refuse(p, C_EXPR_TOO_DEEP) : C_EXPR_OK;
}

const char* ppNumberEnd(const char* q, const char* end)
{
    for (++q; q != end; ++q) {
        const char c = *q;
        if (isNameChar(c) || c == '.') continue;
        if ((c == '+' || c == '-') && ((q[-1] | 0x20) == 'e' || (q[-1] | 0x20) == 'p')) continue;
        // C23's digit separator, so that "1'000" is one (refused) literal.
        if (c == '\'' && q + 1 != end && isNameChar(q[1])) {
            ++q;
            continue;
        }
        break;
    }
    return q;
}

const char* quotedEnd(const char* q, const char* end)
{
    const char quote = *q;
    for (++q; q != end && *q != quote; ++q) {
        if (*q == '\\' && q + 1 != end) ++q;
    }
    return q == end ? q : q + 1;
}

// C's operators and punctuators that an expression may meet, each spelling followed by its Op
// with the high bit set: first those that no longer spelling begins with, the most frequent
// ends of values in front; then the rest, longest first.
constexpr char kOperators[] =
    ",\x99)\x97(\x96?\x94:\x95~\x93[\x98"
    "<<=\x98>>=\x98"
    "<<\x85>>\x86<=\x89>=\x8A==\x8B!=\x8C&&\x90||\x91"
    "++\x98--\x98->\x98+=\x98-=\x98*=\x98/=\x98%=\x98&=\x98^=\x98|=\x98"
    "*\x80/\x81%\x82+\x83-\x84<\x87>\x88&\x8D^\x8E|\x8F!\x92.\x98=\x98";
static_assert(OP_MUL == 0 && OP_SUB == 4 && OP_LE == 9 && OP_LOR == 0x11 && OP_NOT == 0x12 &&
                  OP_UNSUPPORTED == 0x18 && OP_COMMA == 0x19,
              "kOperators spells the Ops by number");

// The operator at q, and behind it.
uint8_t readOperator(const char* q, const char* end, const char** behind)
{
    for (const char* entry = kOperators; *entry != '\0';) {
        const char* t = q;
        while ((*entry & 0x80) == 0 && t != end && *t == *entry) ++t, ++entry;
        if ((*entry & 0x80) != 0) {
            *behind = t;
            return static_cast<uint8_t>(*entry & 0x7F);
        }
        while ((*entry++ & 0x80) == 0) {
        }
    }
    *behind = q + 1;
    return OP_NONE;
}

// Is the name being expanded already (a macro met inside its own body)?
bool isExpanding(const Parser& p, const char* name, uint32_t length)
{
    for (uint32_t s = 1; s < p.sourceCount; ++s) {
        const Source& source = p.sources[s];
        if (source.nameLength != length) continue;
        uint32_t i = 0;
        while (i < length && source.name[i] == name[i]) ++i;
        if (i == length) return true;
    }
    return false;
}

__attribute__((noinline)) uint8_t lookUp(const Parser& p, const char* name, uint32_t length, CMacroBody* body)
{
    return p.lookup ? p.lookup(p.context, name, length, body) : uint8_t{C_MACRO_UNDEFINED};
}

// Reads the next token, expanding object-like macros unless told not to (the name behind
// "defined"). Sources that are read to their end are left first.
CExprResult next(Parser& p, bool expand = true)
{
    p.previous = p.token;
    p.previousLength = p.length;
    for (;;) {
        Source& source = p.sources[p.sourceCount - 1];
        const char* q = source.pos;
        while (q != source.end && isBlank(*q)) ++q;
        if (q == source.end) {
            if (p.sourceCount > 1) {
                --p.sourceCount;
                --p.depth;
                continue;
            }
            source.pos = q;
            p.token = q;
            p.length = 0;
            p.kind = TOKEN_END;
            p.op = OP_NONE;
            p.tokenSource = 0;
            return C_EXPR_OK;
        }
        const char* token = q;
        uint8_t kind = TOKEN_PUNCT;
        uint8_t op = OP_NONE;
        if (isDigit(*q) || (*q == '.' && q + 1 != source.end && isDigit(q[1]))) {
            kind = TOKEN_NUMBER;
            q = ppNumberEnd(q, source.end);
        } else if (*q == '"' || *q == '\'') {
            kind = TOKEN_QUOTED;
            q = quotedEnd(q, source.end);
        } else if (isNameStart(*q)) {
            while (++q != source.end && isNameChar(*q)) {
            }
            const uint32_t length = static_cast<uint32_t>(q - token);
            // L'x', u"x", U'x', u8"x": a character constant or string with an encoding prefix.
            if (q != source.end && (*q == '"' || *q == '\'') &&
                (((*token == 'L' || *token == 'u' || *token == 'U') && length == 1) ||
                 (length == 2 && token[0] == 'u' && token[1] == '8'))) {
                kind = TOKEN_QUOTED;
                q = quotedEnd(q, source.end);
            } else {
                kind = TOKEN_NAME;
                if (expand && p.mode == C_EXPR_CONDITION && isWordIn("\7defined", token, length)) {
                    kind = TOKEN_DEFINED;
                } else if (expand && !isExpanding(p, token, length)) {
                    CMacroBody body{nullptr, nullptr};
                    const uint8_t macro = lookUp(p, token, length, &body);
                    if (macro == C_MACRO_OBJECT) {
                        source.pos = q;
                        if (p.tokensLeft == 0 || ++p.depth > C_EXPR_MAX_DEPTH) {
                            return refuseAt(p, C_EXPR_TOO_DEEP, token, length);
                        }
                        --p.tokensLeft;
                        p.sources[p.sourceCount++] = {body.begin, body.end, token, length};
                        continue;
                    }
                    if (macro != C_MACRO_UNDEFINED) kind = TOKEN_FUNCTION;
                }
            }
        } else {
            op = readOperator(q, source.end, &q);
        }
        source.pos = q;
        p.token = token;
        p.length = static_cast<uint32_t>(q - token);
        if (p.tokensLeft == 0) return refuse(p, C_EXPR_TOO_DEEP);
        --p.tokensLeft;
        p.kind = kind;
        p.op = op;
        p.tokenSource = p.sourceCount - 1;
        return C_EXPR_OK;
    }
}

// Is the current token the operator op? (Every other kind of token has OP_NONE.)
inline bool at(const Parser& p, uint8_t op)
{
    return p.op == op;
}

// n / d, with n % d in *remainder (d not 0), by shifting and subtracting: the 32-bit build
// would otherwise take four routines of the compiler's runtime for 64-bit division.
__attribute__((noinline)) uint64_t divide(uint64_t n, uint64_t d, uint64_t* remainder)
{
    uint64_t r = 0;
    for (uint32_t i = 0; i < 64; ++i) {
        const uint64_t carry = r >> 63;
        r = (r << 1) | (n >> 63);
        n <<= 1;  // n takes the quotient's bits as its own leave
        if (carry != 0 || r >= d) r -= d, n |= 1;
    }
    *remainder = r;
    return n;
}

// The integer literal of the current token and its type (C11 6.4.4.1; in a condition every
// type is 64 bits wide, as C's preprocessor reads them).
__attribute__((noinline)) CExprResult readLiteral(Parser& p, CValue* value)
{
    const char* q = p.token;
    const char* end = q + p.length;
    uint32_t base = 10;
    if (*q == '0') {
        base = 8;
        if (q + 1 != end && (q[1] | 0x20) == 'x') {
            base = 16, q += 2;
        } else if (q + 1 != end && (q[1] | 0x20) == 'b') {
            base = 2, q += 2;
        }
    }
    const char* const digits = q;
    uint64_t v = 0;
    bool tooLarge = false;
    // Beyond limit, one digit more does not fit; a carry out of adding it is told by the sum.
    const uint64_t limit =
        base == 10 ? ~uint64_t{0} / 10 : ~uint64_t{0} >> (base == 16 ? 4 : base == 8 ? 3 : 1);
    for (uint32_t d; q != end && (d = kDigitValue.of[static_cast<unsigned char>(*q)]) < base; ++q) {
        tooLarge |= v > limit;
        v = v * base + d;
        tooLarge |= v < d;
    }
    const bool hasDigits = q != digits;
    bool isUnsigned = false;
    uint32_t longs = 0;
    if (q != end && (*q | 0x20) == 'u') isUnsigned = true, ++q;
    if (q != end && (*q == 'l' || *q == 'L')) {
        longs = 1;
        if (++q != end && *q == q[-1]) longs = 2, ++q;
    }
    if (!isUnsigned && q != end && (*q | 0x20) == 'u') isUnsigned = true, ++q;
    // Something of no base and no suffix behind the digits, or no digit at all ("0x", ".5").
    if (q != end || !hasDigits) return refuse(p, C_EXPR_BAD_LITERAL);
    if (tooLarge) return refuse(p, C_EXPR_LITERAL_TOO_LARGE);

    // The first type of the literal's list that holds the value (C11 6.4.4.1): the rank that
    // the suffix asks, or long for more than 32 bits; beyond the signed type's range the
    // unsigned type of the rank for a literal that is not decimal, long for a decimal int, or
    // none. In a condition int is as wide as long long.
    uint8_t type = static_cast<uint8_t>(2 * longs);
    if (type == C_TYPE_INT && (v >> 32) != 0) type = C_TYPE_LONG;
    if (p.mode == C_EXPR_CONDITION) type = C_TYPE_LLONG;
    if (!isUnsigned && v > signedMax(type)) {
        if (base != 10) {
            isUnsigned = true;
        } else if (type == C_TYPE_INT) {
            type = C_TYPE_LONG;
        } else {
            return refuse(p, C_EXPR_LITERAL_TOO_LARGE);
        }
    }
    *value = {v, static_cast<uint8_t>(type | isUnsigned)};
    return C_EXPR_OK;
}

CExprResult applyUnary(uint8_t op, bool live, CValue* v, const Parser& p)
{
    uint64_t r = v->bits;
    if (op == OP_SUB) {
        r = fit(0 - r, v->type);
        if (live && isSigned(v->type) && r == v->bits && r != 0) return C_EXPR_OVERFLOW;
    } else if (op == OP_COMPL) {
        r = fit(~r, v->type);
    } else if (op == OP_NOT) {
        r = r == 0;
        v->type = p.intType;
    }
    v->bits = r;
    return C_EXPR_OK;
}

__attribute__((noinline)) CExprResult applyBinary(uint8_t op, bool live, CValue* a, const CValue* b, const Parser& p)
{
    uint64_t x = a->bits;
    uint64_t y = b->bits;
    uint64_t r = 0;
    bool overflow = false;
    uint8_t type = a->type;
    if (op == OP_SHL || op == OP_SHR) {
        // The type of the left operand; the count must lie in [0, width).
        const uint32_t width = widthOf(type);
        if ((isSigned(b->type) && (y >> 63) != 0) || y >= width) {
            overflow = true;
        } else if (op == OP_SHL) {
            r = x << y;
            // A signed value must be non-negative and keep every bit and its sign.
            if (isSigned(type)) overflow = (x >> 63) != 0 || (r >> y) != x || r > signedMax(type);
        } else {
            // A negative value's bits shifted in are ones, as C compilers shift it.
            const uint64_t fill = isSigned(type) && (x >> 63) != 0 ? ~uint64_t{0} : 0;
            r = ((x ^ fill) >> y) ^ fill;
        }
    } else if (op == OP_LAND || op == OP_LOR) {
        type = p.intType;
        r = op == OP_LAND ? (x != 0 && y != 0) : (x != 0 || y != 0);
    } else {
        type = commonType(a->type, b->type);
        x = fit(x, type);
        y = fit(y, type);
        const bool s = isSigned(type);
        // Signed products and quotients from the magnitudes; what the result's type holds.
        const bool negativeX = s && (x >> 63) != 0;
        const bool negativeY = s && (y >> 63) != 0;
        const uint64_t mx = negativeX ? 0 - x : x;
        const uint64_t my = negativeY ? 0 - y : y;
        const uint64_t limit = signedMax(type) + (negativeX != negativeY);
        uint64_t rest = 0;
        if (op <= OP_MOD) {
            if (op == OP_MUL) {
                r = mx * my;
                overflow = s && ((mx != 0 && divide(r, mx, &rest) != my) || r > limit);
            } else if (y == 0) {
                if (live) return C_EXPR_DIVISION_BY_ZERO;
            } else {
                // C truncates toward zero; the remainder has the sign of x. The most negative
                // value by -1 has a quotient that its type does not hold, for "%" too.
                r = divide(mx, my, &rest);
                overflow = s && r > limit;
                if (op == OP_MOD) r = rest;
            }
            if (op == OP_MOD ? negativeX : negativeX != negativeY) r = 0 - r;
        } else if (op == OP_ADD || op == OP_SUB) {
            r = op == OP_ADD ? x + y : x - y;
            if (op == OP_SUB) y = ~y;
            // Operands of one sign and a result of the other; a 32-bit one must still fit.
            if (s) overflow = (((x ^ r) & (y ^ r)) >> 63) != 0 || fit(r, type) != r;
        } else if (op == OP_AND) {
            r = x & y;
        } else if (op == OP_XOR) {
            r = x ^ y;
        } else if (op == OP_OR) {
            r = x | y;
        } else {
            // Relations and equality, compared in the common type: an int result. Each nibble
            // of kRelation holds the outcomes (1 less, 2 equal, 4 greater) that make its
            // operator true.
            constexpr uint32_t kRelation = 0x526341;  // < > <= >= == !=
            if (s) x ^= uint64_t{1} << 63, y ^= uint64_t{1} << 63;
            const uint32_t outcome = x < y ? 1 : x == y ? 2 : 4;
            r = ((kRelation >> (4 * (op - OP_LT))) & outcome) != 0;
            type = p.intType;
        }
    }
    if (overflow && live) return C_EXPR_OVERFLOW;
    a->bits = fit(r, type);
    a->type = type;
    return C_EXPR_OK;
}

CExprResult parseConditional(Parser& p, bool live, CValue* out);

// "defined NAME" or "defined ( NAME )", the name not expanded.
CExprResult readDefined(Parser& p, CValue* out)
{
    const char* word = p.token;
    const uint32_t wordLength = p.length;
    CExprResult r = next(p, false);
    const bool parenthesised = r == C_EXPR_OK && at(p, OP_OPEN);
    if (parenthesised) r = next(p, false);
    if (r != C_EXPR_OK) return r;
    if (p.kind != TOKEN_NAME) return refuseAt(p, C_EXPR_SYNTAX, word, wordLength);
    CMacroBody body{nullptr, nullptr};
    *out = {lookUp(p, p.token, p.length, &body) != C_MACRO_UNDEFINED, C_TYPE_LLONG};
    if ((r = next(p)) != C_EXPR_OK) return r;
    if (parenthesised) {
        if (!at(p, OP_CLOSE)) return refuseAt(p, C_EXPR_SYNTAX, word, wordLength);
        return next(p);
    }
    return C_EXPR_OK;
}

// A unary expression: an operand with the unary operators in front of it.
CExprResult parseOperand(Parser& p, bool live, CValue* out)
{
    CExprResult r;
    switch (p.kind) {
    case TOKEN_NUMBER:
        if ((r = readLiteral(p, out)) != C_EXPR_OK) return r;
        return next(p);
    case TOKEN_NAME: {
        const char* name = p.token;
        const uint32_t length = p.length;
        if (isWordIn(kOperatorWords, name, length)) return refuse(p, C_EXPR_UNSUPPORTED);
        if ((r = next(p)) != C_EXPR_OK) return r;
        if (at(p, OP_OPEN)) return refuseAt(p, C_EXPR_CALL, name, length);
        if (p.mode == C_EXPR_VALUE) return refuseAt(p, C_EXPR_UNDEFINED_NAME, name, length);
        *out = {0, C_TYPE_LLONG};
        return C_EXPR_OK;
    }
    case TOKEN_FUNCTION: return refuse(p, C_EXPR_FUNCTION_MACRO);
    case TOKEN_DEFINED: return readDefined(p, out);
    case TOKEN_QUOTED: return refuse(p, C_EXPR_UNSUPPORTED);
    case TOKEN_PUNCT:
        switch (p.op) {
        case OP_ADD:
        case OP_SUB:
        case OP_COMPL:
        case OP_NOT: {
            const uint8_t op = p.op;
            const char* token = p.token;
            if ((r = enter(p)) != C_EXPR_OK || (r = next(p)) != C_EXPR_OK ||
                (r = parseOperand(p, live, out)) != C_EXPR_OK) {
                return r;
            }
            --p.depth;
            if ((r = applyUnary(op, live, out, p)) != C_EXPR_OK) return refuseAt(p, r, token, 1);
            return C_EXPR_OK;
        }
        case OP_OPEN: {
            const char* open = p.token;
            if ((r = enter(p)) != C_EXPR_OK || (r = next(p)) != C_EXPR_OK) return r;
            if (p.kind == TOKEN_NAME && isWordIn(kTypeWords, p.token, p.length)) {
                return refuseAt(p, C_EXPR_CAST, open, 1);
            }
            ++p.parens;
            if ((r = parseConditional(p, live, out)) != C_EXPR_OK) return r;
            if (!at(p, OP_CLOSE)) {
                return p.kind == TOKEN_END ? refuseAt(p, C_EXPR_SYNTAX, open, 1)
                                           : refuse(p, C_EXPR_SYNTAX);
            }
            --p.parens;
            --p.depth;
            return next(p);
        }
        case OP_UNSUPPORTED: return refuse(p, C_EXPR_UNSUPPORTED);
        default: break;
        }
        break;
    default: break;
    }
    // No operand here.
    if (p.previous == nullptr && p.tokenSource == 0 && p.op >= OP_COMMA) {
        return refuse(p, C_EXPR_EMPTY);
    }
    if (p.kind == TOKEN_END) return refuseAt(p, C_EXPR_SYNTAX, p.previous, p.previousLength);
    return refuse(p, C_EXPR_SYNTAX);
}

// The binary operators of precedence minimum and above, by precedence climbing.
CExprResult parseBinary(Parser& p, uint32_t minimum, bool live, CValue* out)
{
    CExprResult r = parseOperand(p, live, out);
    while (r == C_EXPR_OK && p.kind == TOKEN_PUNCT) {
        const uint8_t op = p.op;
        if (op >= OP_BINARY_COUNT) {
            // "," inside parentheses is C's comma operator, which no constant expression has.
            if (op == OP_UNSUPPORTED || (op == OP_COMMA && p.parens != 0)) {
                return refuse(p, C_EXPR_UNSUPPORTED);
            }
            break;
        }
        if (kPrecedence[op] < minimum) break;
        const char* token = p.token;
        const uint32_t length = p.length;
        // An operator waiting for its right operand counts as a level of nesting too, which
        // bounds the stack that operators of rising precedence inside parentheses take.
        if ((r = enter(p)) != C_EXPR_OK || (r = next(p)) != C_EXPR_OK) return r;
        bool rightLive = live;
        if (op >= OP_LAND) rightLive &= (out->bits != 0) == (op == OP_LAND);
        CValue right;
        if ((r = parseBinary(p, kPrecedence[op] + 1u, rightLive, &right)) != C_EXPR_OK) return r;
        --p.depth;
        if ((r = applyBinary(op, live, out, &right, p)) != C_EXPR_OK) {
            return refuseAt(p, r, token, length);
        }
    }
    return r;
}

CExprResult parseConditional(Parser& p, bool live, CValue* out)
{
    CExprResult r = parseBinary(p, 1, live, out);
    if (r != C_EXPR_OK || !at(p, OP_QUEST)) return r;
    const char* question = p.token;
    const bool taken = out->bits != 0;
    CValue second;
    CValue third;
    if ((r = enter(p)) != C_EXPR_OK || (r = next(p)) != C_EXPR_OK ||
        (r = parseConditional(p, live && taken, &second)) != C_EXPR_OK) {
        return r;
    }
    if (!at(p, OP_COLON)) {
        return p.kind == TOKEN_END ? refuseAt(p, C_EXPR_SYNTAX, question, 1)
                                   : refuse(p, C_EXPR_SYNTAX);
    }
    if ((r = next(p)) != C_EXPR_OK || (r = parseConditional(p, live && !taken, &third)) != C_EXPR_OK) {
        return r;
    }
    --p.depth;
    const uint8_t type = commonType(second.type, third.type);
    *out = {fit(taken ? second.bits : third.bits, type), type};
    return C_EXPR_OK;
}

}  // namespace

CExprResult evaluateCExpression(const char* begin, const char* textEnd, CExprMode mode,
                                CMacroLookup lookup, const void* context, CValue* value,
                                CExprEnd* end)
{
    // Not cleared as a whole: each source is written before it is read.
    Parser p;
    p.sources[0] = {begin, textEnd, nullptr, 0};
    p.sourceCount = 1;
    p.depth = 0;
    p.parens = 0;
    p.tokensLeft = C_EXPR_MAX_TOKENS;
    p.mode = mode;
    p.intType = mode == C_EXPR_CONDITION ? C_TYPE_LLONG : C_TYPE_INT;
    p.lookup = lookup;
    p.context = context;
    p.token = nullptr;
    p.length = 0;
    p.kind = TOKEN_END;
    p.op = OP_NONE;
    p.tokenSource = 0;
    p.culprit = nullptr;
    p.culpritLength = 0;
    CValue result{0, C_TYPE_INT};
    CExprResult r = next(p);
    if (r == C_EXPR_OK) r = parseConditional(p, true, &result);
    // The expression may not end inside an expansion ("#define X 1 2").
    if (r == C_EXPR_OK && p.tokenSource != 0) r = refuse(p, C_EXPR_SYNTAX);
    if (r == C_EXPR_OK) *value = result;
    end->stop = p.tokenSource == 0 && p.token != nullptr ? p.token : p.sources[0].pos;
    end->culprit = p.culprit;
    end->culpritLength = p.culpritLength;
    return r;
}

int32_t clampCValue(CValue value)
{
    const uint64_t bits = fit(value.bits, value.type);
    if (isSigned(value.type) && (bits >> 63) != 0) {
        return bits < 0xFFFFFFFF80000000u ? INT32_MIN : -static_cast<int32_t>(~bits) - 1;
    }
    return bits > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bits);
}
