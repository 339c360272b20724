// diagnoseXbmText: the words of a refusal of the text, from the filter's own reading: the DXF
// guard, the line reader, the header reader and the row decoder, each noting what ended it.
// Host-side code: it is built into the tool and the tests, never into the module, and may use
// the standard library.
#include <cstdio>
#include <string>
#include <vector>

#include "Common/xbm/xbm_entry.h"
#include "c_expression.h"
#include "xbm_codec.h"

namespace {

const char* subjectOf(uint8_t subject)
{
    switch (subject) {
    case XBM_SUBJECT_WIDTH: return "the width";
    case XBM_SUBJECT_HEIGHT: return "the height";
    case XBM_SUBJECT_X_HOT: return "the hotspot's x";
    case XBM_SUBJECT_Y_HOT: return "the hotspot's y";
    case XBM_SUBJECT_CONDITION: return "the condition";
    default: return "the value";
    }
}

// The words for a refused expression of subject; culprit names the token.
std::string expressionWords(uint8_t subject, uint8_t expression, const std::string& culprit)
{
    const std::string who = subjectOf(subject);
    const bool value = subject == XBM_SUBJECT_VALUE;
    switch (expression) {
    case C_EXPR_BAD_LITERAL:
        return value ? "the value " + culprit + " is not a C literal"
                     : who + " holds " + culprit + ", which is not a C literal";
    case C_EXPR_LITERAL_TOO_LARGE:
        return who + " holds " + culprit + ", a literal too large for any C type";
    case C_EXPR_DIVISION_BY_ZERO: return who + " is an expression that divides by zero";
    case C_EXPR_OVERFLOW:
        return who + " is an expression that overflows at " + culprit;
    case C_EXPR_UNDEFINED_NAME:
        return who + " is an expression that names " + culprit;
    case C_EXPR_CAST: return who + " is an expression with a cast";
    case C_EXPR_CALL: return who + " is an expression that calls " + culprit;
    case C_EXPR_FUNCTION_MACRO:
        return who + " is an expression that uses the function-like macro " + culprit;
    case C_EXPR_UNSUPPORTED:
        return who + " is an expression with " + culprit +
               ", which an integer constant expression does not take";
    case C_EXPR_TOO_DEEP: return who + " is an expression nested too deep";
    default:
        if (culprit.empty()) return who + " is not an integer constant expression: it ends early";
        return who + " is not an integer constant expression at " + culprit;
    }
}

// The line (from 1) on which the byte at offset stands: LF, CR LF and a lone CR end lines.
long lineOf(HostFile file, int32_t offset)
{
    if (hostSeek(file, 0, HOST_SEEK_START) < 0) return 0;
    long line = 1;
    char previous = '\0';
    std::vector<char> buffer(4096);
    for (int32_t left = offset; left > 0;) {
        const int32_t want = left < 4096 ? left : 4096;
        const int32_t got = hostRead(file, buffer.data(), want);
        if (got <= 0) break;
        for (int32_t i = 0; i < got; ++i) {
            const char c = buffer[static_cast<size_t>(i)];
            if (c == '\n' ? previous != '\r' : c == '\r') ++line;
            previous = c;
        }
        left -= got;
    }
    return line;
}

// The declaration's words in front of the array's name, one blank between them, without a
// leading "static": "unsigned long".
std::string elementType(const std::string& front)
{
    // Split by hand: a string stream would bring the streams' and locales' code into the tool.
    std::string type;
    size_t at = 0;
    while (at < front.size()) {
        const size_t begin = front.find_first_not_of(" \t\n\v\f\r", at);
        if (begin == std::string::npos) break;
        size_t end = front.find_first_of(" \t\n\v\f\r", begin);
        if (end == std::string::npos) end = front.size();
        const std::string word = front.substr(begin, end - begin);
        at = end;
        if (type.empty() && word == "static") continue;
        type += (type.empty() ? "" : " ") + word;
    }
    return type;
}

// inRows: the header was read, and a row refused.
std::string refusalWords(HostFile file, const XbmRefusal& refusal, bool inRows)
{
    const std::string culprit = refusal.culprit;
    const std::string onLine =
        refusal.offset < 0 ? std::string() : " on line " + std::to_string(lineOf(file, refusal.offset));
    switch (refusal.kind) {
    case XBM_REFUSAL_EXPRESSION:
        return expressionWords(refusal.subject, refusal.expression, culprit) + onLine;
    case XBM_REFUSAL_UNBALANCED:
        if (refusal.subject == XBM_UNBALANCED_BEHIND_ELSE) return culprit + " behind #else" + onLine;
        if (refusal.subject == XBM_UNBALANCED_NO_NAME) return culprit + " without a name" + onLine;
        return culprit + " without #if" + onLine;
    case XBM_REFUSAL_DEPTH:
        return "conditionals nested deeper than " + std::to_string(32) + onLine;
    case XBM_REFUSAL_DEFINES:
        return "more than " + std::to_string(256) + " macros: " + culprit + onLine;
    case XBM_REFUSAL_NO_COMMA:
        return "two values without a comma between them (" + culprit + ")";
    case XBM_REFUSAL_DIRECTIVE_IN_ARRAY: return culprit + " inside the array";
    case XBM_REFUSAL_SPLICED_DIRECTIVE:
        return culprit + " joined to the line before by its backslash" + onLine;
    case XBM_REFUSAL_TEXT_ENDS:
        if (refusal.offset == 0) return "empty file";
        if (refusal.subject != 0) return "the text ends inside a comment";
        return inRows ? "the text ends before the pixels are complete"
                      : "the text ends before the header is complete";
    case XBM_REFUSAL_BYTE: {
        char words[80];
        std::snprintf(words, sizeof words, "the byte 0x%02x at offset %d is no printable ASCII",
                      static_cast<unsigned>(refusal.value), static_cast<int>(refusal.offset));
        return words;
    }
    case XBM_REFUSAL_STRETCH:
        return "line " + std::to_string(lineOf(file, refusal.offset)) + " runs " +
               std::to_string(TEXT_LINE_MAX) + " bytes without a line end, comma or blank";
    case XBM_REFUSAL_ARRAY_CLOSES: return "the text ends before the pixels are complete";
    case XBM_REFUSAL_SIZE:
        if (refusal.expression != 0) {
            return std::string(subjectOf(refusal.subject)) + " is not defined in front of the array";
        }
        return std::string(subjectOf(refusal.subject)) + " is " + std::to_string(refusal.value) +
               ", not a positive number";
    case XBM_REFUSAL_ELEMENT_TYPE:
        return "the array holds " + elementType(culprit) + " values, not char or short";
    default: return std::string();
    }
}

}  // namespace

uint32_t diagnoseXbmText(HostFile file, char* words, uint32_t size, bool* whatFileIs)
{
    if (whatFileIs != nullptr) *whatFileIs = false;
    if (size == 0) return 0;
    words[0] = '\0';
    const int32_t entry = hostSeek(file, 0, HOST_SEEK_CURRENT);
    std::string text;
    InfoRequest request = {};
    request.fileHandle = file;
    if (looksLikeDxf(&request) == 1) {
        text = "a DXF drawing, not XBM";
        if (whatFileIs != nullptr) *whatFileIs = true;
    } else {
        XbmRefusal refusal = {};
        XbmHeader header = {};
        const bool headerRead = readXbmHeaderNoting(file, &header, nullptr, &refusal) == FLT_SUCCESS;
        // What the header reader noted on the way to a header it read (a line behind the array
        // that ended its search) refused nothing.
        bool refused = !headerRead;
        const int64_t rowLength = (static_cast<int64_t>(header.width) + 7) / 8;
        const uint64_t imageSize = (static_cast<uint64_t>(header.width) + 31) / 32 * 4 *
                                   static_cast<uint64_t>(header.height);
        if (headerRead && imageSize > UINT32_MAX) {
            text = "the rows of " + std::to_string(header.width) + " x " +
                   std::to_string(header.height) + " pixels padded to 32 bits need 2^32 bytes or more";
        } else if (headerRead && hostSeek(file, header.dataOffset, HOST_SEEK_START) >= 0 &&
                   rowLength <= (int64_t{1} << 26)) {
            // The rows as a load reads them, up to the first refusal; a picture too large to
            // hold one row of is not read on.
            refusal = {};
            std::vector<uint8_t> row(static_cast<size_t>(rowLength));
            for (int32_t y = 0; y < header.height && !refused; ++y) {
                refused = readXbmRowNoting(&header, row.data(), file, static_cast<uint32_t>(rowLength),
                                           header.isCharData, &refusal) != FLT_SUCCESS;
            }
        }
        if (refused && refusal.kind != XBM_REFUSAL_NONE) text = refusalWords(file, refusal, headerRead);
    }
    if (entry >= 0) hostSeek(file, entry, HOST_SEEK_START);
    const size_t length = text.size() < size - 1 ? text.size() : size - 1;
    text.copy(words, length);
    words[length] = '\0';
    return static_cast<uint32_t>(length);
}
