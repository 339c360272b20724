// readXbmHeader: finds the picture's size, the element type of its array and the file offset of
// the array's first value.
//
// The reader passes through three phases: it looks for the first #define line whose macro name
// has an underscore and a value, which names the picture (the part in front of the last
// underscore); then for the line that holds NAME_bits, the array's declaration, while #define
// lines may still set _width and _height; then for the array's opening brace. Nothing behind the
// brace is read.
//
// What other readers of the format accept is accepted too, without changing what a file read
// before gives:
// - Comments are passed over by the line reader, so a "#define" or a name inside one counts for
//   nothing; a "# define" with blanks after the "#" is a define line.
// - A hotspot define (NAME_x_hot, NAME_y_hot) names nothing, so that a file that puts it first
//   is still named after its size defines.
// - When no line holds NAME_bits, the first array declaration behind the size defines is the
//   picture's, as libX11 and netpbm take it whatever its name: the reader remembers that line and
//   comes back to it when the text ends.
//
// The element type is judged in front of the identifier and the brace is looked for behind it,
// so that an identifier such as "shortcut" or one holding a brace cannot mislead the reader.
#include <cstring>

#include "xbm_codec.h"

namespace {

constexpr char kDefine[] = "define";
constexpr uint32_t kDefineLength = sizeof kDefine - 1;
constexpr char kBitsSuffix[] = "_bits";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isIdentifierChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool equalsWord(const char* begin, const char* end, const char* word)
{
    const size_t length = std::strlen(word);
    return static_cast<size_t>(end - begin) == length && std::memcmp(begin, word, length) == 0;
}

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

// What the define lines have set so far.
struct Defines {
    bool sawWidth;
    bool sawHeight;
};

// Interprets the text behind "#define": a macro name, a value and, behind the macro name's last
// underscore, the suffix width or height. Lines that lack any of these change nothing.
ResultCode takeDefine(const char* text, XbmHeader* header, Defines* defines)
{
    const char* macro = text;
    while (isBlank(*macro)) ++macro;
    const char* macroEnd = macro;
    while (*macroEnd != '\0' && !isBlank(*macroEnd)) ++macroEnd;
    if (macroEnd == macro) return FLT_SUCCESS;

    const char* value = macroEnd;
    while (isBlank(*value) || *value == '\n') ++value;
    if (*value == '\0') return FLT_SUCCESS;
    const int32_t number = parseLong(value, nullptr);

    const char* underscore = macroEnd;
    while (underscore != macro && underscore[-1] != '_') --underscore;
    if (underscore == macro) return FLT_SUCCESS;
    --underscore;
    const char* suffix = underscore + 1;

    const bool hotspot = equalsWord(suffix, macroEnd, "hot") && underscore - macro >= 2 &&
                         underscore[-2] == '_' && (underscore[-1] == 'x' || underscore[-1] == 'y');
    if (header->name == nullptr && !hotspot) {
        const uint32_t length = static_cast<uint32_t>(underscore - macro);
        char* name = static_cast<char*>(hostAlloc(length + 1, 1, __LINE__, XBM_CODEC_TAG));
        if (name == nullptr) return FLT_ERR_NO_MEMORY;
        hostFill(name, 0, length + 1);
        hostCopy(name, macro, length);
        header->name = name;
    }

    if (equalsWord(suffix, macroEnd, "width")) {
        header->width = number;
        defines->sawWidth = true;
    } else if (equalsWord(suffix, macroEnd, "height")) {
        header->height = number;
        defines->sawHeight = true;
    }
    return FLT_SUCCESS;
}

// Searches text[0, length) for word, without relying on a NUL at length.
const char* findWithin(const char* text, size_t length, const char* word)
{
    const size_t wordLength = std::strlen(word);
    for (size_t i = 0; i + wordLength <= length; ++i) {
        if (std::memcmp(text + i, word, wordLength) == 0) return text + i;
    }
    return nullptr;
}

// The identifier of an array declaration: the name in front of the line's first "[" with "char"
// or "short" in front of it. Sets *length; null when the line declares no such array.
const char* findArrayName(const char* line, size_t* length)
{
    const char* bracket = std::strchr(line, '[');
    if (bracket == nullptr) return nullptr;
    const char* end = bracket;
    while (end != line && isBlank(end[-1])) --end;
    const char* begin = end;
    while (begin != line && isIdentifierChar(begin[-1])) --begin;
    if (begin == end) return nullptr;
    const size_t declarationLength = static_cast<size_t>(begin - line);
    if (findWithin(line, declarationLength, "short") == nullptr &&
        findWithin(line, declarationLength, "char") == nullptr) {
        return nullptr;
    }
    *length = static_cast<size_t>(end - begin);
    return begin;
}

// The bits line has been found: decides the element type, finds the brace, sets dataOffset.
ResultCode takeBitsLine(HostFile file, char* line, TextScan* scan, const char* identifier,
                        size_t identifierLength, XbmHeader* header)
{
    const size_t declarationLength = static_cast<size_t>(identifier - line);
    if (findWithin(line, declarationLength, "short") != nullptr) {
        header->isCharData = 0;
    } else if (findWithin(line, declarationLength, "char") != nullptr) {
        header->isCharData = 1;
    } else {
        return FLT_ERR_BAD_FORMAT;
    }

    const char* brace = std::strchr(identifier + identifierLength, '{');
    while (brace == nullptr) {
        const ResultCode result = readTextLine(file, line, scan);
        if (result != FLT_SUCCESS) return result;
        brace = std::strchr(line, '{');
    }

    // The line reader leaves the file one byte behind the line, so the line began at
    // position - length - 1 and the first value at that plus the brace's index plus one.
    const int32_t position = hostSeek(file, 0, HOST_SEEK_CURRENT);
    if (position < 0) return FLT_ERR_SEEK;
    const int32_t length = static_cast<int32_t>(std::strlen(line));
    header->dataOffset = position - length + static_cast<int32_t>(brace - line);

    // Only a positive size describes a picture; a negative one would make the host size a
    // bitmap from nonsense and the load deliver rows of nothing.
    if (header->width <= 0 || header->height <= 0) return FLT_ERR_BAD_FORMAT;
    return FLT_SUCCESS;
}

// The first array declaration behind the size defines, kept in case no line holds NAME_bits.
struct Candidate {
    char line[TEXT_LINE_BUFFER];
    size_t identifierOffset;
    size_t identifierLength;
    int32_t position;  // behind the line
    TextScan scan;     // the comment state behind the line
    bool found;
};

}  // namespace

ResultCode readXbmHeader(HostFile file, XbmHeader* header)
{
    if (isBadWritePtr(header, sizeof *header)) return FLT_ERR_BAD_TEXT;
    hostFill(header, 0, sizeof *header);

    // Without the entry position the host's file could not be left where the host had it.
    const int32_t entryPosition = hostSeek(file, 0, HOST_SEEK_CURRENT);
    if (entryPosition < 0) return FLT_ERR_SEEK;
    if (hostSeek(file, 0, HOST_SEEK_START) < 0) return FLT_ERR_SEEK;

    char line[TEXT_LINE_BUFFER];
    char identifier[TEXT_LINE_BUFFER];
    size_t identifierLength = 0;
    TextScan scan = {TEXT_SCAN_CODE};
    Defines defines = {false, false};
    Candidate candidate;
    candidate.found = false;
    ResultCode result;
    for (;;) {
        result = readTextLine(file, line, &scan);
        if (result != FLT_SUCCESS) {
            if (result != FLT_ERR_BAD_TEXT || !candidate.found) break;
            // The text ended without NAME_bits: the remembered declaration is the picture's.
            if (hostSeek(file, candidate.position, HOST_SEEK_START) < 0) {
                result = FLT_ERR_SEEK;
                break;
            }
            std::memcpy(line, candidate.line, TEXT_LINE_BUFFER);
            scan = candidate.scan;
            result = takeBitsLine(file, line, &scan, line + candidate.identifierOffset,
                                  candidate.identifierLength, header);
            break;
        }

        const char* define = findDefine(line);
        if (define != nullptr) {
            result = takeDefine(define, header, &defines);
            if (result != FLT_SUCCESS) break;
            continue;
        }
        if (header->name == nullptr) continue;

        if (identifierLength == 0) {
            // A name comes from one delivered line, so it and "_bits" fit the area.
            const size_t nameLength = std::strlen(header->name);
            std::memcpy(identifier, header->name, nameLength);
            std::memcpy(identifier + nameLength, kBitsSuffix, sizeof kBitsSuffix);
            identifierLength = nameLength + sizeof kBitsSuffix - 1;
        }
        const char* found = std::strstr(line, identifier);
        if (found != nullptr) {
            result = takeBitsLine(file, line, &scan, found, identifierLength, header);
            break;
        }
        if (!candidate.found && defines.sawWidth && defines.sawHeight) {
            size_t length = 0;
            const char* name = findArrayName(line, &length);
            if (name != nullptr) {
                const int32_t position = hostSeek(file, 0, HOST_SEEK_CURRENT);
                if (position < 0) {
                    result = FLT_ERR_SEEK;
                    break;
                }
                std::memcpy(candidate.line, line, TEXT_LINE_BUFFER);
                candidate.identifierOffset = static_cast<size_t>(name - line);
                candidate.identifierLength = length;
                candidate.position = position;
                candidate.scan = scan;
                candidate.found = true;
            }
        }
    }

    hostSeek(file, entryPosition, HOST_SEEK_START);
    if (header->name != nullptr) hostFree(header->name, __LINE__, XBM_CODEC_TAG);
    header->name = nullptr;
    return result;
}
