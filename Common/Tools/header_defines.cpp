// The header reader's define lines: "#define NAME_SUFFIX VALUE" split into its parts, and the
// size and hotspot values that such lines give: the macro's value as C expands it where the
// array stands, an integer constant expression clamped to 32 bits as a lone literal is.
#include <cstring>

#include "header_parts.h"

namespace xbmheader {

namespace {

constexpr char kDefine[] = "define";
constexpr uint32_t kDefineLength = sizeof kDefine - 1;

}  // namespace

// The text behind the first "#define" of the line, blanks allowed after the "#"; null when the
// line holds none.
const char* findDefine(const char* line)
{
    for (const char* hash = std::strchr(line, '#'); hash != nullptr; hash = std::strchr(hash + 1, '#')) {
        const char* word = hash + 1;
        while (isBlank(*word)) ++word;
        if (std::strncmp(word, kDefine, kDefineLength) == 0) return word + kDefineLength;
    }
    return nullptr;
}

// Splits the text behind "#define". False for a line that lacks a macro name, a value or an
// underscore in the macro name: such a line changes nothing.
bool splitDefine(const char* text, Define* define)
{
    const char* macro = text;
    while (isBlank(*macro)) ++macro;
    const char* macroEnd = macro;
    while (*macroEnd != '\0' && !isBlank(*macroEnd)) ++macroEnd;
    if (macroEnd == macro) return false;

    const char* value = macroEnd;
    while (isBlank(*value) || *value == '\n') ++value;
    if (*value == '\0') return false;
    define->value = value;

    const char* underscore = macroEnd;
    while (underscore != macro && underscore[-1] != '_') --underscore;
    if (underscore == macro) return false;
    --underscore;
    define->prefix = macro;
    define->prefixLength = static_cast<size_t>(underscore - macro);
    define->suffix = underscore + 1;
    define->suffixEnd = macroEnd;
    return true;
}

bool isHotspot(const Define& define, char axis)
{
    const char* underscore = define.prefix + define.prefixLength;
    return equalsWord(define.suffix, define.suffixEnd, "hot") && define.prefixLength >= 2 &&
           underscore[-2] == '_' && underscore[-1] == axis;
}

void takeValue(DefinedValue* value, const Define& define, bool named)
{
    // The name, a blank and the body come from one delivered line: they fit the areas.
    const char* end = define.value + std::strlen(define.value);
    while (end != define.value && isBlank(end[-1])) --end;
    const size_t nameLength = static_cast<size_t>(define.suffixEnd - define.prefix);
    const size_t length = static_cast<size_t>(end - define.value);
    std::memcpy(value->any, define.prefix, nameLength);
    value->any[nameLength] = '\0';
    std::memcpy(value->any + nameLength + 1, define.value, length);
    value->any[nameLength + 1 + length] = '\0';
    value->sawAny = true;
    if (named) {
        std::memcpy(value->named, value->any, nameLength + length + 2);
        value->sawNamed = true;
    }
}

void forgetDefine(DefinedValues* values, const char* name)
{
    size_t length = 0;
    while (isIdentifierChar(name[length])) ++length;
    DefinedValue* const all[] = {&values->width, &values->height, &values->xHot, &values->yHot};
    for (DefinedValue* value : all) {
        if (value->sawNamed && equalsWord(name, name + length, value->named)) {
            value->sawNamed = false;
        }
        if (value->sawAny && equalsWord(name, name + length, value->any)) {
            // The one named after the array, if still defined, is the last of any name left.
            value->sawAny = value->sawNamed;
            if (value->sawNamed) std::memcpy(value->any, value->named, TEXT_LINE_BUFFER);
        }
    }
}

ResultCode valueOf(Preprocessor* pre, const DefinedValue& value, uint8_t subject, int32_t* number)
{
    *number = 0;
    if (!value.sawAny) return FLT_SUCCESS;
    const char* const macro = value.sawNamed ? value.named : value.any;
    const char* body = macro + std::strlen(macro) + 1;
    CValue result;
    CExprEnd end;
    const char* bodyEnd = body + std::strlen(body);
    const CExprResult evaluated =
        evaluateCExpression(body, bodyEnd, C_EXPR_VALUE, lookUpMacro, pre, &result, &end);
    if (evaluated == C_EXPR_OK && end.stop == bodyEnd) {
        *number = clampCValue(result);
        return FLT_SUCCESS;
    }
    // What stands behind a complete expression (a stray token inside the macro's body) is not
    // found by the evaluator, which stops in front of it: it is named here.
    if (evaluated == C_EXPR_OK || evaluated == C_EXPR_EMPTY) {
        end.culprit = end.stop;
        end.culpritLength = static_cast<uint32_t>(bodyEnd - end.stop);
    }
    noteExpression(pre, subject, evaluated == C_EXPR_OK ? C_EXPR_SYNTAX : evaluated, end);
    return FLT_ERR_BAD_FORMAT;
}

// Records a size or hotspot define; named tells whether its prefix is the array's.
void recordDefine(const Define& define, bool named, DefinedValues* values)
{
    if (equalsWord(define.suffix, define.suffixEnd, "width")) {
        takeValue(&values->width, define, named);
    } else if (equalsWord(define.suffix, define.suffixEnd, "height")) {
        takeValue(&values->height, define, named);
    }
}

// Reads the first lineCount lines from the start of the file again and records every size and
// hotspot define among them, named when its prefix is prefix[0, prefixLength). The lines come
// out as the first reading had them, since the line reader's result depends on nothing else,
// and the macros and conditionals are taken again from scratch.
ResultCode rereadDefines(HostFile file, uint32_t lineCount, const char* prefix, size_t prefixLength,
                         char* line, Preprocessor* pre, DefinedValues* values)
{
    std::memset(values, 0, sizeof *values);
    resetPreprocessor(pre);
    if (hostSeek(file, 0, HOST_SEEK_START) < 0) return FLT_ERR_SEEK;
    TextScan scan = {TEXT_SCAN_CODE, 1};
    for (uint32_t i = 0; i < lineCount; ++i) {
        ResultCode result = readTextLine(file, line, &scan);
        if (result != FLT_SUCCESS) return result;
        LineRole role;
        const char* text = nullptr;
        result = takeDirective(pre, line, &role, &text);
        if (result != FLT_SUCCESS) return result;
        if (role == LINE_UNDEF) forgetDefine(values, text);
        Define define;
        if (role != LINE_DEFINE || !splitDefine(text, &define)) continue;
        if (isHotspot(define, 'x') || isHotspot(define, 'y')) {
            // Named after the array when the part in front of "_x" or "_y" is its prefix.
            const bool named = define.prefixLength == prefixLength + 2 &&
                               std::memcmp(define.prefix, prefix, prefixLength) == 0;
            takeValue(isHotspot(define, 'x') ? &values->xHot : &values->yHot, define, named);
            continue;
        }
        const bool named = define.prefixLength == prefixLength &&
                           std::memcmp(define.prefix, prefix, prefixLength) == 0;
        recordDefine(define, named, values);
    }
    return FLT_SUCCESS;
}

}  // namespace xbmheader
