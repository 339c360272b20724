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
// A file may hold several pictures, or other defines of the same suffix (a cursor and its mask,
// a border width): the size defines named after the array (NAME_width for NAME_bits) give its
// size, and only when none does, the last of any name in front of the array. Identifiers are
// matched whole, so that box_bits is not found inside bigbox_bits, and a declaration without
// its values (extern unsigned char box_bits[];) is not the array.
//
// The element type is judged in front of the identifier, or on the line before it when the
// declaration is split there, and the brace is looked for behind it, so that an identifier such
// as "shortcut" or one holding a brace cannot mislead the reader. Besides char and short, the
// fixed-size types of the embedded and toolkit worlds are read (uint8_t, BYTE, uint16_t, ...).
#include <cstring>

#include "xbm_codec.h"

namespace {

constexpr char kDefine[] = "define";
constexpr uint32_t kDefineLength = sizeof kDefine - 1;
constexpr char kBitsSuffix[] = "_bits";
constexpr size_t kBitsSuffixLength = sizeof kBitsSuffix - 1;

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

// The parts of a define line: the macro name split at its last underscore, and the number.
struct Define {
    const char* prefix;  // the macro name, up to its last underscore
    size_t prefixLength;
    const char* suffix;  // behind the last underscore, up to suffixEnd
    const char* suffixEnd;
    int32_t number;
};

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
    // A value in parentheses, as careful macro writers put it, is the same number.
    const char* number = value;
    while (*number == '(' || isBlank(*number)) ++number;
    define->number = parseLong(number, nullptr);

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

// One header fact as the define lines give it: the last value of any name, and the last one
// named after the array. The second wins when there is one.
struct DefinedValue {
    int32_t any;
    int32_t named;
    bool sawAny;
    bool sawNamed;
};

void takeValue(DefinedValue* value, int32_t number, bool named)
{
    value->any = number;
    value->sawAny = true;
    if (named) {
        value->named = number;
        value->sawNamed = true;
    }
}

int32_t valueOf(const DefinedValue& value)
{
    return value.sawNamed ? value.named : value.any;
}

struct DefinedValues {
    DefinedValue width;
    DefinedValue height;
    DefinedValue xHot;  // NAME_x_hot, its prefix up to "_x"
    DefinedValue yHot;
};

// Records a size or hotspot define; named tells whether its prefix is the array's.
void recordDefine(const Define& define, bool named, DefinedValues* values)
{
    if (equalsWord(define.suffix, define.suffixEnd, "width")) {
        takeValue(&values->width, define.number, named);
    } else if (equalsWord(define.suffix, define.suffixEnd, "height")) {
        takeValue(&values->height, define.number, named);
    }
}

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
                        size_t identifierLength, const char* previous, XbmHeader* header)
{
    const uint32_t bits = elementBitsFor(line, identifier, previous);
    if (bits == 0) return FLT_ERR_BAD_FORMAT;
    header->isCharData = bits == 8 ? 1 : 0;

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

// Reads the first lineCount lines from the start of the file again and records every size and
// hotspot define among them, named when its prefix is prefix[0, prefixLength). The lines come
// out as the first reading had them, since the line reader's result depends on nothing else.
ResultCode rereadDefines(HostFile file, uint32_t lineCount, const char* prefix, size_t prefixLength,
                         char* line, DefinedValues* values)
{
    std::memset(values, 0, sizeof *values);
    if (hostSeek(file, 0, HOST_SEEK_START) < 0) return FLT_ERR_SEEK;
    TextScan scan = {TEXT_SCAN_CODE};
    for (uint32_t i = 0; i < lineCount; ++i) {
        const ResultCode result = readTextLine(file, line, &scan);
        if (result != FLT_SUCCESS) return result;
        const char* text = findDefine(line);
        Define define;
        if (text == nullptr || !splitDefine(text, &define)) continue;
        if (isHotspot(define, 'x') || isHotspot(define, 'y')) {
            // Named after the array when the part in front of "_x" or "_y" is its prefix.
            const bool named = define.prefixLength == prefixLength + 2 &&
                               std::memcmp(define.prefix, prefix, prefixLength) == 0;
            takeValue(isHotspot(define, 'x') ? &values->xHot : &values->yHot, define.number, named);
            continue;
        }
        const bool named = define.prefixLength == prefixLength &&
                           std::memcmp(define.prefix, prefix, prefixLength) == 0;
        recordDefine(define, named, values);
    }
    return FLT_SUCCESS;
}

// The first array declaration behind the size defines, kept in case no line holds NAME_bits.
struct Candidate {
    char line[TEXT_LINE_BUFFER];
    char previous[TEXT_LINE_BUFFER];  // the line before it, when that began its declaration
    bool hasPrevious;
    size_t identifierOffset;
    size_t identifierLength;
    uint32_t lineIndex;  // lines delivered before it
    int32_t position;    // behind the line
    TextScan scan;       // the comment state behind the line
    bool found;
};

// Everything one reading keeps besides the header: the line buffers and what the defines said.
struct Reading {
    char line[TEXT_LINE_BUFFER];
    char previous[TEXT_LINE_BUFFER];  // the line examined before this one, when it may begin a
                                      // declaration
    bool hasPrevious;
    char identifier[TEXT_LINE_BUFFER];
    size_t identifierLength;
    uint32_t lineIndex;  // lines delivered so far
    TextScan scan;
    DefinedValues values;
    Candidate candidate;
};

// Fills the facts beyond the header for the array whose identifier is identifier[0, length), at
// the line with index lineIndex: its prefix, and the hotspot of the defines in front of it.
ResultCode takeFacts(HostFile file, Reading* reading, const char* identifier, size_t length,
                     uint32_t lineIndex, XbmHeaderFacts* facts)
{
    const size_t prefixLength = arrayPrefixLength(identifier, length);
    std::memcpy(facts->name, identifier, prefixLength);
    facts->name[prefixLength] = '\0';
    DefinedValues values;
    const ResultCode result =
        rereadDefines(file, lineIndex, facts->name, prefixLength, reading->line, &values);
    if (result != FLT_SUCCESS) return result;
    facts->hasHotspot = values.xHot.sawAny && values.yHot.sawAny ? 1 : 0;
    facts->xHot = valueOf(values.xHot);
    facts->yHot = valueOf(values.yHot);
    return FLT_SUCCESS;
}

ResultCode readHeaderLines(HostFile file, XbmHeader* header, XbmHeaderFacts* facts,
                           Reading* reading)
{
    Candidate& candidate = reading->candidate;
    char* const line = reading->line;
    for (;;) {
        ResultCode result = readTextLine(file, line, &reading->scan);
        if (result != FLT_SUCCESS) {
            if (result != FLT_ERR_BAD_TEXT || !candidate.found) return result;
            // The text ended without NAME_bits: the remembered declaration is the picture's,
            // with the defines in front of it; those behind it belong to what follows it.
            const char* identifier = candidate.line + candidate.identifierOffset;
            const size_t prefixLength =
                arrayPrefixLength(identifier, candidate.identifierLength);
            DefinedValues values;
            result = rereadDefines(file, candidate.lineIndex, identifier, prefixLength, line,
                                   &values);
            if (result != FLT_SUCCESS) return result;
            header->width = valueOf(values.width);
            header->height = valueOf(values.height);
            if (hostSeek(file, candidate.position, HOST_SEEK_START) < 0) return FLT_ERR_SEEK;
            std::memcpy(line, candidate.line, TEXT_LINE_BUFFER);
            reading->scan = candidate.scan;
            result = takeBitsLine(file, line, &reading->scan, line + candidate.identifierOffset,
                                  candidate.identifierLength,
                                  candidate.hasPrevious ? candidate.previous : nullptr, header);
            if (result == FLT_SUCCESS && facts != nullptr) {
                result = takeFacts(file, reading, candidate.line + candidate.identifierOffset,
                                   candidate.identifierLength, candidate.lineIndex, facts);
            }
            return result;
        }
        const uint32_t lineIndex = reading->lineIndex++;
        const bool hadPrevious = reading->hasPrevious;
        reading->hasPrevious = false;

        const char* text = findDefine(line);
        if (text != nullptr) {
            Define define;
            if (!splitDefine(text, &define)) continue;
            const bool hotspot = isHotspot(define, 'x') || isHotspot(define, 'y');
            if (header->name == nullptr && !hotspot) {
                const uint32_t length = static_cast<uint32_t>(define.prefixLength);
                char* name = static_cast<char*>(hostAlloc(length + 1, 1, __LINE__, XBM_CODEC_TAG));
                if (name == nullptr) return FLT_ERR_NO_MEMORY;
                hostFill(name, 0, length + 1);
                hostCopy(name, define.prefix, length);
                header->name = name;
            }
            const bool named = header->name != nullptr &&
                               std::strlen(header->name) == define.prefixLength &&
                               std::memcmp(header->name, define.prefix, define.prefixLength) == 0;
            recordDefine(define, named, &reading->values);
            continue;
        }
        const char* previous = hadPrevious ? reading->previous : nullptr;
        if (header->name == nullptr) continue;

        if (reading->identifierLength == 0) {
            // A name comes from one delivered line, so it and "_bits" fit the area.
            const size_t nameLength = std::strlen(header->name);
            std::memcpy(reading->identifier, header->name, nameLength);
            std::memcpy(reading->identifier + nameLength, kBitsSuffix, sizeof kBitsSuffix);
            reading->identifierLength = nameLength + kBitsSuffixLength;
        }
        const char* found = findIdentifier(line, reading->identifier, reading->identifierLength);
        if (found != nullptr && !declaresOnly(found + reading->identifierLength)) {
            header->width = valueOf(reading->values.width);
            header->height = valueOf(reading->values.height);
            result = takeBitsLine(file, line, &reading->scan, found, reading->identifierLength,
                                  previous, header);
            if (result == FLT_SUCCESS && facts != nullptr) {
                result = takeFacts(file, reading, reading->identifier, reading->identifierLength,
                                   lineIndex, facts);
            }
            return result;
        }
        if (!candidate.found && reading->values.width.sawAny && reading->values.height.sawAny) {
            size_t length = 0;
            const char* name = findArrayName(line, previous, &length);
            if (name != nullptr) {
                const int32_t position = hostSeek(file, 0, HOST_SEEK_CURRENT);
                if (position < 0) return FLT_ERR_SEEK;
                std::memcpy(candidate.line, line, TEXT_LINE_BUFFER);
                candidate.hasPrevious = previous != nullptr;
                if (previous != nullptr) std::memcpy(candidate.previous, previous, TEXT_LINE_BUFFER);
                candidate.identifierOffset = static_cast<size_t>(name - line);
                candidate.identifierLength = length;
                candidate.lineIndex = lineIndex;
                candidate.position = position;
                candidate.scan = reading->scan;
                candidate.found = true;
            }
        }
        if (isDeclarationFront(line)) {
            std::memcpy(reading->previous, line, TEXT_LINE_BUFFER);
            reading->hasPrevious = true;
        }
    }
}

}  // namespace

ResultCode readXbmHeaderFacts(HostFile file, XbmHeader* header, XbmHeaderFacts* facts)
{
    if (isBadWritePtr(header, sizeof *header)) return FLT_ERR_BAD_TEXT;
    hostFill(header, 0, sizeof *header);
    if (facts != nullptr) {
        if (isBadWritePtr(facts, sizeof *facts)) return FLT_ERR_BAD_BUFFER;
        hostFill(facts, 0, sizeof *facts);
    }

    // Without the entry position the host's file could not be left where the host had it.
    const int32_t entryPosition = hostSeek(file, 0, HOST_SEEK_CURRENT);
    if (entryPosition < 0) return FLT_ERR_SEEK;
    if (hostSeek(file, 0, HOST_SEEK_START) < 0) return FLT_ERR_SEEK;

    Reading reading;
    reading.hasPrevious = false;
    reading.identifierLength = 0;
    reading.lineIndex = 0;
    reading.scan.comment = TEXT_SCAN_CODE;
    std::memset(&reading.values, 0, sizeof reading.values);
    reading.candidate.found = false;
    const ResultCode result = readHeaderLines(file, header, facts, &reading);

    hostSeek(file, entryPosition, HOST_SEEK_START);
    if (header->name != nullptr) hostFree(header->name, __LINE__, XBM_CODEC_TAG);
    header->name = nullptr;
    return result;
}

ResultCode readXbmHeader(HostFile file, XbmHeader* header)
{
    return readXbmHeaderFacts(file, header, nullptr);
}
