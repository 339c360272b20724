// The header reader's preprocessor: the macros that the file defines ("#define", "#undef") and
// the conditionals (#if, #ifdef, #ifndef, #elif, #else, #endif), so that the text in front of
// the array is read as a C compiler reads it. Nothing is predefined: every name that the file
// does not define is undefined, the compilers' own ones too, and the picture is what the file
// alone says. A directive is a line whose first visible character is "#"; a "#define" counts
// anywhere in its line, as define lines always have.
//
// The table holds at most XBM_DEFINES_MAX macros, each in one allocation from the host, and
// conditionals nest XBM_CONDITION_DEPTH_MAX deep; a file beyond either is refused, as is an
// #elif, #else or #endif without its #if, a second #else, and a condition that is no integer
// constant expression.
#include <cstring>

#include "header_parts.h"

namespace xbmheader {

namespace {

const char* skipBlanks(const char* p)
{
    while (isBlank(*p)) ++p;
    return p;
}

const char* identifierEnd(const char* p)
{
    if ((*p >= '0' && *p <= '9') || !isIdentifierChar(*p)) return p;
    while (isIdentifierChar(*p)) ++p;
    return p;
}

// The slot of the macro name[0, length), or pre->count when none has the name.
uint32_t slotOf(const Preprocessor* pre, const char* name, size_t length)
{
    for (uint32_t i = 0; i < pre->count; ++i) {
        const MacroEntry& entry = pre->entries[i];
        if (entry.nameLength == length && std::memcmp(entry.text, name, length) == 0) return i;
    }
    return pre->count;
}

void removeMacro(Preprocessor* pre, uint32_t slot)
{
    hostFree(pre->entries[slot].text, __LINE__, XBM_CODEC_TAG);
    pre->entries[slot] = pre->entries[--pre->count];
}

// A refused directive at culprit in the line being examined; detail tells an unbalanced
// directive's case (an XbmUnbalanced).
ResultCode refuse(Preprocessor* pre, uint8_t kind, const char* culprit, size_t length,
                  uint8_t detail = 0)
{
    XbmRefusal* refusal = pre->refusal;
    if (refusal != nullptr) {
        refusal->kind = kind;
        refusal->subject = detail;
        refusal->offset =
            pre->lineStart < 0 ? -1 : pre->lineStart + static_cast<int32_t>(culprit - pre->line);
        noteCulprit(refusal, culprit, static_cast<uint32_t>(length));
    }
    return FLT_ERR_BAD_FORMAT;
}

// "#define NAME body" or "#define NAME(params) body": remembered, replacing an earlier one.
ResultCode takeDefine(Preprocessor* pre, const char* text)
{
    const char* name = skipBlanks(text);
    const char* nameEnd = identifierEnd(name);
    if (nameEnd == name) return FLT_SUCCESS;  // no macro name: C would refuse it, the size
                                              // defines never counted it
    const bool function = *nameEnd == '(';
    const char* body = function ? nameEnd : skipBlanks(nameEnd);
    const char* bodyEnd = body + std::strlen(body);
    while (bodyEnd != body && isBlank(bodyEnd[-1])) --bodyEnd;
    if (function) bodyEnd = body;
    const size_t nameLength = static_cast<size_t>(nameEnd - name);
    const size_t bodyLength = static_cast<size_t>(bodyEnd - body);

    uint32_t slot = slotOf(pre, name, nameLength);
    if (slot == pre->count) {
        if (pre->count == XBM_DEFINES_MAX) return refuse(pre, XBM_REFUSAL_DEFINES, name, nameLength);
        if (pre->entries == nullptr) {
            pre->entries = static_cast<MacroEntry*>(hostAlloc(
                XBM_DEFINES_MAX * sizeof(MacroEntry), 1, __LINE__, XBM_CODEC_TAG));
            if (pre->entries == nullptr) return FLT_ERR_NO_MEMORY;
        }
    } else {
        removeMacro(pre, slot);
        slot = pre->count;
    }
    // A line is at most TEXT_LINE_MAX characters, so both lengths fit their fields.
    const uint32_t size = static_cast<uint32_t>(nameLength + bodyLength);
    char* copy = static_cast<char*>(hostAlloc(size + 1, 1, __LINE__, XBM_CODEC_TAG));
    if (copy == nullptr) return FLT_ERR_NO_MEMORY;
    hostCopy(copy, name, static_cast<uint32_t>(nameLength));
    hostCopy(copy + nameLength, body, static_cast<uint32_t>(bodyLength));
    copy[size] = '\0';
    MacroEntry& entry = pre->entries[slot];
    entry.text = copy;
    entry.nameLength = static_cast<uint16_t>(nameLength);
    entry.bodyLength = static_cast<uint16_t>(bodyLength);
    entry.kind = function ? C_MACRO_FUNCTION : C_MACRO_OBJECT;
    ++pre->count;
    return FLT_SUCCESS;
}

// The condition behind #if or #elif, as C's preprocessor evaluates it.
ResultCode evaluateCondition(Preprocessor* pre, const char* text, bool* holds)
{
    const char* end = text + std::strlen(text);
    CValue value;
    CExprEnd stop;
    const CExprResult result =
        evaluateCExpression(text, end, C_EXPR_CONDITION, lookUpMacro, pre, &value, &stop);
    if (result != C_EXPR_OK || skipBlanks(stop.stop) != end) {
        CExprEnd named = stop;
        if (result == C_EXPR_OK) {
            named.culprit = skipBlanks(stop.stop);
            named.culpritLength = static_cast<uint32_t>(identifierEnd(named.culprit) - named.culprit);
            if (named.culpritLength == 0) named.culpritLength = 1;
        }
        noteExpression(pre, XBM_SUBJECT_CONDITION, result == C_EXPR_OK ? C_EXPR_SYNTAX : result,
                       named);
        if (pre->refusal != nullptr && pre->lineStart >= 0) {
            pre->refusal->offset = pre->lineStart + static_cast<int32_t>(text - pre->line);
        }
        return FLT_ERR_BAD_FORMAT;
    }
    *holds = value.bits != 0;
    return FLT_SUCCESS;
}

// Whether NAME behind #ifdef or #ifndef is defined.
ResultCode nameIsDefined(Preprocessor* pre, const char* directive, const char* text, bool* holds)
{
    const char* name = skipBlanks(text);
    const char* nameEnd = identifierEnd(name);
    if (nameEnd == name) {
        return refuse(pre, XBM_REFUSAL_UNBALANCED, directive,
                      static_cast<size_t>(text - directive), XBM_UNBALANCED_NO_NAME);
    }
    *holds = slotOf(pre, name, static_cast<size_t>(nameEnd - name)) != pre->count;
    return FLT_SUCCESS;
}

enum Directive : uint8_t { D_NONE, D_IF, D_IFDEF, D_IFNDEF, D_ELIF, D_ELSE, D_ENDIF, D_UNDEF };

struct DirectiveWord {
    const char* word;
    Directive directive;
};

constexpr DirectiveWord kDirectives[] = {
    {"if", D_IF},     {"ifdef", D_IFDEF}, {"ifndef", D_IFNDEF}, {"elif", D_ELIF},
    {"else", D_ELSE}, {"endif", D_ENDIF}, {"undef", D_UNDEF},
};

}  // namespace

void releaseMacros(Preprocessor* pre)
{
    while (pre->count != 0) removeMacro(pre, pre->count - 1);
    if (pre->entries != nullptr) hostFree(pre->entries, __LINE__, XBM_CODEC_TAG);
    pre->entries = nullptr;
}

void resetPreprocessor(Preprocessor* pre)
{
    releaseMacros(pre);
    pre->depth = 0;
    pre->skipDepth = 0;
    pre->taken = 0;
    pre->elseSeen = 0;
    pre->continued = false;
}

ResultCode takeMacrosInFront(HostFile file, int32_t offset, Preprocessor* pre)
{
    const int32_t back = hostSeek(file, 0, HOST_SEEK_CURRENT);
    if (back < 0) return FLT_ERR_SEEK;
    ResultCode result = hostSeek(file, 0, HOST_SEEK_START) < 0 ? FLT_ERR_SEEK : FLT_SUCCESS;
    char line[TEXT_LINE_BUFFER];
    TextScan scan = {TEXT_SCAN_CODE, 1};
    while (result == FLT_SUCCESS) {
        result = readTextLine(file, line, &scan);
        if (result != FLT_SUCCESS) break;
        const int32_t position = hostSeek(file, 0, HOST_SEEK_CURRENT);
        if (position < 0) {
            result = FLT_ERR_SEEK;
            break;
        }
        // The line reader leaves the file one byte behind the line.
        const int32_t lineStart = position - static_cast<int32_t>(std::strlen(line)) - 1;
        if (lineStart >= offset) break;
        pre->lineStart = lineStart;  // for a refusal's words
        LineRole role;
        const char* text = nullptr;
        result = takeDirective(pre, line, &role, &text);
        // The line that holds the brace was the last in front of the array, and may be the
        // file's last.
        if (position >= offset) break;
    }
    if (hostSeek(file, back, HOST_SEEK_START) < 0 && result == FLT_SUCCESS) result = FLT_ERR_SEEK;
    return result;
}

uint8_t lookUpMacro(const void* context, const char* name, uint32_t length, CMacroBody* body)
{
    const Preprocessor* pre = static_cast<const Preprocessor*>(context);
    const uint32_t slot = slotOf(pre, name, length);
    if (slot == pre->count) return C_MACRO_UNDEFINED;
    const MacroEntry& entry = pre->entries[slot];
    body->begin = entry.text + entry.nameLength;
    body->end = body->begin + entry.bodyLength;
    return entry.kind;
}

void noteExpression(Preprocessor* pre, uint8_t subject, CExprResult result, const CExprEnd& end)
{
    XbmRefusal* refusal = pre->refusal;
    if (refusal == nullptr) return;
    refusal->kind = XBM_REFUSAL_EXPRESSION;
    refusal->subject = subject;
    refusal->expression = result;
    refusal->offset = -1;
    noteCulprit(refusal, end.culprit, end.culprit != nullptr ? end.culpritLength : 0);
}

ResultCode takeDirective(Preprocessor* pre, const char* line, LineRole* role,
                         const char** defineText)
{
    pre->line = line;
    const char* hash = skipBlanks(line);
    // A backslash at the line's end (blanks behind it allowed, as the C compilers take it)
    // joins the next line to this one, where a directive or a define is none. Blank lines in
    // between reach the reader as blanks in front of the next line, so that the two readings
    // cannot be told apart there: such a line is refused, and any other is read as it stands.
    const bool continued = pre->continued;
    const char* last = line + std::strlen(line);
    while (last != line && isBlank(last[-1])) --last;
    pre->continued = last != line && last[-1] == '\\';
    if (continued && (*hash == '#' || findDefine(line) != nullptr)) {
        const char* culprit = *hash == '#' ? hash : std::strchr(line, '#');
        return refuse(pre, XBM_REFUSAL_SPLICED_DIRECTIVE, culprit,
                      static_cast<size_t>(identifierEnd(skipBlanks(culprit + 1)) - culprit));
    }
    Directive directive = D_NONE;
    const char* behind = nullptr;
    if (*hash == '#') {
        const char* word = skipBlanks(hash + 1);
        const char* wordEnd = identifierEnd(word);
        for (const DirectiveWord& d : kDirectives) {
            if (equalsWord(word, wordEnd, d.word)) directive = d.directive;
        }
        behind = wordEnd;
    }
    const bool skipping = pre->skipDepth != 0;
    *role = skipping || directive != D_NONE ? LINE_PASSED : LINE_TEXT;
    const uint32_t level = pre->depth == 0 ? 0 : 1u << (pre->depth - 1);
    const size_t directiveLength = behind != nullptr ? static_cast<size_t>(behind - hash) : 0;

    switch (directive) {
    case D_NONE: {
        const char* text = findDefine(line);
        if (skipping || text == nullptr) return FLT_SUCCESS;
        *role = LINE_DEFINE;
        *defineText = text;
        return takeDefine(pre, text);
    }
    case D_UNDEF: {
        if (skipping) return FLT_SUCCESS;
        const char* name = skipBlanks(behind);
        const char* nameEnd = identifierEnd(name);
        if (nameEnd == name) {
            return refuse(pre, XBM_REFUSAL_UNBALANCED, hash, directiveLength, XBM_UNBALANCED_NO_NAME);
        }
        *role = LINE_UNDEF;
        *defineText = name;
        const uint32_t slot = slotOf(pre, name, static_cast<size_t>(nameEnd - name));
        if (slot != pre->count) removeMacro(pre, slot);
        return FLT_SUCCESS;
    }
    case D_IF:
    case D_IFDEF:
    case D_IFNDEF: {
        if (pre->depth == XBM_CONDITION_DEPTH_MAX) {
            return refuse(pre, XBM_REFUSAL_DEPTH, hash, directiveLength);
        }
        bool holds = false;
        if (!skipping) {
            const ResultCode result = directive == D_IF
                                          ? evaluateCondition(pre, behind, &holds)
                                          : nameIsDefined(pre, hash, behind, &holds);
            if (result != FLT_SUCCESS) return result;
            if (directive == D_IFNDEF) holds = !holds;
        }
        ++pre->depth;
        const uint32_t bit = 1u << (pre->depth - 1);
        pre->elseSeen &= ~bit;
        // Inside a skipped group every group counts as taken, so that none is read.
        if (skipping || holds) {
            pre->taken |= bit;
        } else {
            pre->taken &= ~bit;
        }
        if (!skipping && !holds) pre->skipDepth = pre->depth;
        return FLT_SUCCESS;
    }
    case D_ELIF:
    case D_ELSE: {
        if (pre->depth == 0 || (pre->elseSeen & level) != 0) {
            return refuse(pre, XBM_REFUSAL_UNBALANCED, hash, directiveLength,
                          pre->depth == 0 ? XBM_UNBALANCED_NO_IF : XBM_UNBALANCED_BEHIND_ELSE);
        }
        if (directive == D_ELSE) pre->elseSeen |= level;
        if (skipping && pre->skipDepth < pre->depth) return FLT_SUCCESS;  // an outer group skips
        if ((pre->taken & level) != 0) {
            pre->skipDepth = pre->depth;
            return FLT_SUCCESS;
        }
        bool holds = true;
        if (directive == D_ELIF) {
            const ResultCode result = evaluateCondition(pre, behind, &holds);
            if (result != FLT_SUCCESS) return result;
        }
        if (holds) {
            pre->taken |= level;
            pre->skipDepth = 0;
        } else {
            pre->skipDepth = pre->depth;
        }
        return FLT_SUCCESS;
    }
    case D_ENDIF:
        if (pre->depth == 0) {
            return refuse(pre, XBM_REFUSAL_UNBALANCED, hash, directiveLength, XBM_UNBALANCED_NO_IF);
        }
        if (pre->skipDepth == pre->depth) pre->skipDepth = 0;
        --pre->depth;
        return FLT_SUCCESS;
    }
    return FLT_SUCCESS;
}

}  // namespace xbmheader

void noteCulprit(XbmRefusal* refusal, const char* text, uint32_t length)
{
    if (length > XBM_CULPRIT_MAX) length = XBM_CULPRIT_MAX;
    if (length != 0) std::memcpy(refusal->culprit, text, length);
    refusal->culprit[length] = '\0';
}
