// readXbmHeader: finds the picture's size, the element type of its array and the file offset of
// the array's first value.
//
// The reader passes through three phases: it looks for the first #define line whose macro name
// has an underscore and a value, which names the picture (the part in front of the last
// underscore); then for the line that holds NAME_bits, the array's declaration, while #define
// lines may still set _width and _height; then for the array's opening brace. Nothing behind the
// brace is read.
//
// Every line passes the preprocessor first (header_directives.cpp): a directive, and a line of a
// group that a conditional skips, is nothing else. The size and hotspot defines keep their
// bodies, which are evaluated as C expands them where the array stands (header_defines.cpp).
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

#include "header_parts.h"

using namespace xbmheader;

namespace {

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
    Preprocessor pre;
    Candidate candidate;
};

// The file offset at which the line just delivered begins, for the words of a refusal: the
// line reader leaves the file one byte behind it.
void noteLineStart(HostFile file, Reading* reading)
{
    if (reading->pre.refusal == nullptr) return;
    const int32_t position = hostSeek(file, 0, HOST_SEEK_CURRENT);
    reading->pre.lineStart =
        position < 0 ? -1 : position - static_cast<int32_t>(std::strlen(reading->line)) - 1;
}

// The picture's size from the size defines, as the macros stand at the array.
ResultCode takeSize(Preprocessor* pre, const DefinedValues& values, XbmHeader* header)
{
    ResultCode result = valueOf(pre, values.width, XBM_SUBJECT_WIDTH, &header->width);
    if (result == FLT_SUCCESS) result = valueOf(pre, values.height, XBM_SUBJECT_HEIGHT, &header->height);
    // A size that no define gives stays 0, which the declaration's reading refuses; the refusal
    // says that it is missing.
    if (result == FLT_SUCCESS && pre->refusal != nullptr &&
        (!values.width.sawAny || !values.height.sawAny)) {
        pre->refusal->kind = XBM_REFUSAL_SIZE;
        pre->refusal->subject = values.width.sawAny ? XBM_SUBJECT_HEIGHT : XBM_SUBJECT_WIDTH;
        pre->refusal->expression = 1;
        pre->refusal->value = 0;
    }
    return result;
}

// Fills the facts beyond the header for the array whose identifier is identifier[0, length), at
// the line with index lineIndex: its prefix, and the hotspot of the defines in front of it.
ResultCode takeFacts(HostFile file, Reading* reading, const char* identifier, size_t length,
                     uint32_t lineIndex, XbmHeaderFacts* facts)
{
    const size_t prefixLength = arrayPrefixLength(identifier, length);
    std::memcpy(facts->name, identifier, prefixLength);
    facts->name[prefixLength] = '\0';
    DefinedValues values;
    ResultCode result = rereadDefines(file, lineIndex, facts->name, prefixLength, reading->line,
                                      &reading->pre, &values);
    if (result != FLT_SUCCESS) return result;
    // The load reads no hotspot: one that is no integer constant expression is shown as none,
    // and the facts stay those of the picture that the load reads.
    XbmRefusal* const refusal = reading->pre.refusal;
    reading->pre.refusal = nullptr;
    const bool read =
        valueOf(&reading->pre, values.xHot, XBM_SUBJECT_X_HOT, &facts->xHot) == FLT_SUCCESS &&
        valueOf(&reading->pre, values.yHot, XBM_SUBJECT_Y_HOT, &facts->yHot) == FLT_SUCCESS;
    reading->pre.refusal = refusal;
    facts->hasHotspot = read && values.xHot.sawAny && values.yHot.sawAny ? 1 : 0;
    if (!read) {
        facts->xHot = 0;
        facts->yHot = 0;
    }
    return FLT_SUCCESS;
}

ResultCode readHeaderLines(HostFile file, XbmHeader* header, XbmHeaderFacts* facts,
                           Reading* reading)
{
    Candidate& candidate = reading->candidate;
    char* const line = reading->line;
    for (;;) {
        ResultCode result = readTextLine(file, line, &reading->scan, reading->pre.refusal);
        if (result != FLT_SUCCESS) {
            if (result != FLT_ERR_BAD_TEXT || !candidate.found) return result;
            // The text ended without NAME_bits: the remembered declaration is the picture's,
            // with the defines in front of it; those behind it belong to what follows it.
            const char* identifier = candidate.line + candidate.identifierOffset;
            const size_t prefixLength =
                arrayPrefixLength(identifier, candidate.identifierLength);
            DefinedValues& values = reading->values;
            result = rereadDefines(file, candidate.lineIndex, identifier, prefixLength, line,
                                   &reading->pre, &values);
            if (result == FLT_SUCCESS) result = takeSize(&reading->pre, values, header);
            if (result != FLT_SUCCESS) return result;
            if (hostSeek(file, candidate.position, HOST_SEEK_START) < 0) return FLT_ERR_SEEK;
            std::memcpy(line, candidate.line, TEXT_LINE_BUFFER);
            reading->scan = candidate.scan;
            result = takeBitsLine(file, line, &reading->scan, line + candidate.identifierOffset,
                                  candidate.identifierLength,
                                  candidate.hasPrevious ? candidate.previous : nullptr, header,
                                  reading->pre.refusal);
            if (result == FLT_SUCCESS && facts != nullptr) {
                result = takeFacts(file, reading, candidate.line + candidate.identifierOffset,
                                   candidate.identifierLength, candidate.lineIndex, facts);
            }
            return result;
        }
        const uint32_t lineIndex = reading->lineIndex++;
        const bool hadPrevious = reading->hasPrevious;
        reading->hasPrevious = false;

        noteLineStart(file, reading);
        LineRole role;
        const char* text = nullptr;
        result = takeDirective(&reading->pre, line, &role, &text);
        if (result != FLT_SUCCESS) return result;
        if (role == LINE_UNDEF) forgetDefine(&reading->values, text);
        if (role == LINE_PASSED || role == LINE_UNDEF) continue;
        if (role == LINE_DEFINE) {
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
            result = takeSize(&reading->pre, reading->values, header);
            if (result != FLT_SUCCESS) return result;
            result = takeBitsLine(file, line, &reading->scan, found, reading->identifierLength,
                                  previous, header, reading->pre.refusal);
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

ResultCode readXbmHeaderNoting(HostFile file, XbmHeader* header, XbmHeaderFacts* facts,
                               XbmRefusal* refusal)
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
    reading.scan.strings = 1;
    std::memset(&reading.values, 0, sizeof reading.values);
    std::memset(&reading.pre, 0, sizeof reading.pre);
    reading.pre.refusal = refusal;
    reading.pre.lineStart = -1;
    reading.candidate.found = false;
    const ResultCode result = readHeaderLines(file, header, facts, &reading);

    releaseMacros(&reading.pre);
    hostSeek(file, entryPosition, HOST_SEEK_START);
    if (header->name != nullptr) hostFree(header->name, __LINE__, XBM_CODEC_TAG);
    header->name = nullptr;
    return result;
}

ResultCode readXbmHeaderFacts(HostFile file, XbmHeader* header, XbmHeaderFacts* facts)
{
    return readXbmHeaderNoting(file, header, facts, nullptr);
}

ResultCode readXbmHeader(HostFile file, XbmHeader* header)
{
    return readXbmHeaderFacts(file, header, nullptr);
}

