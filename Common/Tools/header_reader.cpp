// readXbmHeader: finds the picture's size, the element type of its array and the file offset of
// the array's first value.
//
// The reader passes through three phases: it looks for the first #define line whose macro name
// has an underscore and a value, which names the picture (the part in front of the last
// underscore); then for the line that holds NAME_bits, the array's declaration, while #define
// lines may still set _width and _height; then for the array's opening brace. Comments are not
// recognised, and nothing behind the brace is read.
//
// The element type is judged in front of the identifier and the brace is looked for behind it,
// so that an identifier such as "shortcut" or one holding a brace cannot mislead the reader.
#include <cstring>

#include "xbm_codec.h"

namespace {

constexpr char kDefine[] = "#define";
constexpr uint32_t kDefineLength = sizeof kDefine - 1;
constexpr char kBitsSuffix[] = "_bits";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool equalsWord(const char* begin, const char* end, const char* word)
{
    const size_t length = std::strlen(word);
    return static_cast<size_t>(end - begin) == length && std::memcmp(begin, word, length) == 0;
}

// Interprets the text behind "#define": a macro name, a value and, behind the macro name's last
// underscore, the suffix width or height. Lines that lack any of these change nothing.
ResultCode takeDefine(const char* text, XbmHeader* header)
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

    if (header->name == nullptr) {
        const uint32_t length = static_cast<uint32_t>(underscore - macro);
        char* name = static_cast<char*>(hostAlloc(length + 1, 1, __LINE__, XBM_CODEC_TAG));
        if (name == nullptr) return FLT_ERR_NO_MEMORY;
        hostFill(name, 0, length + 1);
        hostCopy(name, macro, length);
        header->name = name;
    }

    const char* suffix = underscore + 1;
    if (equalsWord(suffix, macroEnd, "width")) {
        header->width = number;
    } else if (equalsWord(suffix, macroEnd, "height")) {
        header->height = number;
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

// The bits line has been found: decides the element type, finds the brace, sets dataOffset.
ResultCode takeBitsLine(HostFile file, char* line, const char* identifier, size_t identifierLength,
                        XbmHeader* header)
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
        const ResultCode result = readTextLine(file, line);
        if (result != FLT_SUCCESS) return result;
        brace = std::strchr(line, '{');
    }

    // The line reader leaves the file one byte behind the line, so the line began at
    // position - length - 1 and the first value at that plus the brace's index plus one.
    const int32_t position = hostSeek(file, 0, HOST_SEEK_CURRENT);
    if (position < 0) return FLT_ERR_SEEK;
    const int32_t length = static_cast<int32_t>(std::strlen(line));
    header->dataOffset = position - length + static_cast<int32_t>(brace - line);

    if (header->width == 0 || header->height == 0) return FLT_ERR_BAD_FORMAT;
    return FLT_SUCCESS;
}

}  // namespace

ResultCode readXbmHeader(HostFile file, XbmHeader* header)
{
    if (isBadWritePtr(header, sizeof *header)) return FLT_ERR_BAD_TEXT;
    hostFill(header, 0, sizeof *header);

    const int32_t entryPosition = hostSeek(file, 0, HOST_SEEK_CURRENT);
    if (hostSeek(file, 0, HOST_SEEK_START) < 0) return FLT_ERR_SEEK;

    char line[TEXT_LINE_BUFFER];
    char identifier[TEXT_LINE_BUFFER];
    size_t identifierLength = 0;
    ResultCode result;
    for (;;) {
        result = readTextLine(file, line);
        if (result != FLT_SUCCESS) break;

        const char* define = std::strstr(line, kDefine);
        if (define != nullptr) {
            result = takeDefine(define + kDefineLength, header);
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
        if (found == nullptr) continue;
        result = takeBitsLine(file, line, found, identifierLength, header);
        break;
    }

    if (entryPosition >= 0) hostSeek(file, entryPosition, HOST_SEEK_START);
    if (header->name != nullptr) hostFree(header->name, __LINE__, XBM_CODEC_TAG);
    header->name = nullptr;
    return result;
}
