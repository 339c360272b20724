// The header reader's array declaration: the element type in front of an array's identifier,
// identifiers matched whole, and the brace behind the declaration, whose offset is the data's.
#include <cstring>

#include "header_parts.h"

namespace xbmheader {

namespace {

// A whole word among text[0, length).
bool holdsWord(const char* text, size_t length, const char* word)
{
    const size_t wordLength = std::strlen(word);
    for (size_t i = 0; i + wordLength <= length; ++i) {
        if (std::memcmp(text + i, word, wordLength) != 0) continue;
        const bool startsWord = i == 0 || !isIdentifierChar(text[i - 1]);
        const bool endsWord = i + wordLength == length || !isIdentifierChar(text[i + wordLength]);
        if (startsWord && endsWord) return true;
    }
    return false;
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

constexpr const char* kWordTypes16[] = {"uint16_t", "uint16", "u16", "guint16", "WORD"};
constexpr const char* kWordTypes8[] = {"uint8_t", "uint8", "u8", "guint8", "BYTE"};

// The bits of one value that the declaration text[0, length) gives its elements: 16 for short and
// the 16-bit type names, 8 for char and the 8-bit ones, 0 for neither. "short" and "char" count
// anywhere (unsigned char, gushort), and short before char; the type names count as words.
uint32_t elementBitsOf(const char* text, size_t length)
{
    if (findWithin(text, length, "short") != nullptr) return 16;
    for (const char* word : kWordTypes16) {
        if (holdsWord(text, length, word)) return 16;
    }
    if (findWithin(text, length, "char") != nullptr) return 8;
    for (const char* word : kWordTypes8) {
        if (holdsWord(text, length, word)) return 8;
    }
    return 0;
}

// The element type of the array whose identifier begins at identifier in line: judged in front
// of it, or, when only blanks stand there, on the line before (previous, null when that was no
// front of a declaration).
uint32_t elementBitsFor(const char* line, const char* identifier, const char* previous)
{
    const size_t frontLength = static_cast<size_t>(identifier - line);
    const uint32_t bits = elementBitsOf(line, frontLength);
    if (bits != 0 || previous == nullptr) return bits;
    for (const char* p = line; p != identifier; ++p) {
        if (!isBlank(*p)) return 0;
    }
    return elementBitsOf(previous, std::strlen(previous));
}

}  // namespace

// A line of words and blanks only ("static const unsigned char"): the front of a declaration
// that goes on on the next line.
bool isDeclarationFront(const char* line)
{
    bool word = false;
    for (const char* p = line; *p != '\0'; ++p) {
        if (isIdentifierChar(*p)) {
            word = true;
        } else if (!isBlank(*p)) {
            return false;
        }
    }
    return word;
}

// A declaration without values: a ";" behind the identifier before any "{".
bool declaresOnly(const char* behindIdentifier)
{
    const char* semicolon = std::strchr(behindIdentifier, ';');
    if (semicolon == nullptr) return false;
    const char* brace = std::strchr(behindIdentifier, '{');
    return brace == nullptr || semicolon < brace;
}

// The first place in line where identifier[0, length) stands as a whole identifier: no
// identifier character touches it on either side. Null when there is none.
const char* findIdentifier(const char* line, const char* identifier, size_t length)
{
    for (const char* found = std::strstr(line, identifier); found != nullptr;
         found = std::strstr(found + 1, identifier)) {
        const bool startsWord = found == line || !isIdentifierChar(found[-1]);
        if (startsWord && !isIdentifierChar(found[length])) return found;
    }
    return nullptr;
}

// The identifier of an array declaration: the name in front of the line's first "[" with an
// element type in front of it (or on the line before). Sets *length; null when the line declares
// no such array, or declares it without its values.
const char* findArrayName(const char* line, const char* previous, size_t* length)
{
    const char* bracket = std::strchr(line, '[');
    if (bracket == nullptr) return nullptr;
    const char* end = bracket;
    while (end != line && isBlank(end[-1])) --end;
    const char* begin = end;
    while (begin != line && isIdentifierChar(begin[-1])) --begin;
    if (begin == end) return nullptr;
    if (elementBitsFor(line, begin, previous) == 0 || declaresOnly(end)) return nullptr;
    *length = static_cast<size_t>(end - begin);
    return begin;
}

// The prefix that the defines of an array's own picture carry: its identifier without "_bits",
// or the whole identifier when it has no such ending.
size_t arrayPrefixLength(const char* identifier, size_t length)
{
    if (length > kBitsSuffixLength &&
        std::memcmp(identifier + length - kBitsSuffixLength, kBitsSuffix, kBitsSuffixLength) == 0) {
        return length - kBitsSuffixLength;
    }
    return length;
}

// The bits line has been found: decides the element type, finds the brace, sets dataOffset.
ResultCode takeBitsLine(HostFile file, char* line, TextScan* scan, const char* identifier,
                        size_t identifierLength, const char* previous, XbmHeader* header,
                        XbmRefusal* refusal)
{
    const uint32_t bits = elementBitsFor(line, identifier, previous);
    if (bits == 0) {
        if (refusal != nullptr) {
            // The words in front of the name, or on the line before when only blanks stand there.
            const char* front = line;
            while (front != identifier && isBlank(*front)) ++front;
            const bool before = front == identifier && previous != nullptr;
            refusal->kind = XBM_REFUSAL_ELEMENT_TYPE;
            refusal->offset = -1;
            noteCulprit(refusal, before ? previous : line,
                        static_cast<uint32_t>(before ? std::strlen(previous) : identifier - line));
        }
        return FLT_ERR_BAD_FORMAT;
    }
    header->isCharData = bits == 8 ? 1 : 0;

    const char* brace = std::strchr(identifier + identifierLength, '{');
    while (brace == nullptr) {
        const ResultCode result = readTextLine(file, line, scan, refusal);
        if (result != FLT_SUCCESS) return result;
        // A conditional between the declaration and its brace would choose the brace: refused.
        // Other lines, defines among them, are searched for the brace only.
        const char* hash = line;
        while (isBlank(*hash)) ++hash;
        const char* word = hash + 1;
        while (isBlank(*word)) ++word;
        const char* end = word;
        while (isIdentifierChar(*end)) ++end;
        if (*hash == '#' && (std::strncmp(word, "if", 2) == 0 || std::strncmp(word, "el", 2) == 0 ||
                             equalsWord(word, end, "endif"))) {
            if (refusal != nullptr) {
                refusal->kind = XBM_REFUSAL_DIRECTIVE_IN_ARRAY;
                refusal->offset = -1;
                noteCulprit(refusal, hash, static_cast<uint32_t>(end - hash));
            }
            return FLT_ERR_BAD_FORMAT;
        }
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
    if (header->width > 0 && header->height > 0) return FLT_SUCCESS;
    if (refusal != nullptr && refusal->kind != XBM_REFUSAL_SIZE) {  // unless it is missing
        const bool width = header->width <= 0;
        refusal->kind = XBM_REFUSAL_SIZE;
        refusal->subject = width ? XBM_SUBJECT_WIDTH : XBM_SUBJECT_HEIGHT;
        refusal->value = width ? header->width : header->height;
        refusal->expression = 0;
        refusal->offset = -1;
        refusal->culprit[0] = '\0';
    }
    return FLT_ERR_BAD_FORMAT;
}

}  // namespace xbmheader
