// readXbmRow: turns the next row's values of the XBM array into one row of the host's bitmap.
//
// The array is one stream of comma-separated values; nothing in the text marks where a row ends.
// A row is complete when it holds rowLength bytes, and the next call must begin with the value
// behind the one that completed it. Every call reads a fresh line, so a call that ends inside a
// line seeks back to the byte behind the comma of its last value: the line reader leaves the file
// exactly one byte behind the text it delivered, so that comma lies (length - index) bytes back.
//
// Tokens are taken as readers of C source take them: behind a value the scan resumes behind the
// next comma of the line, so anything between (another number, a stray word) is passed over, and
// a token that does not begin with a number (blanks, a bare "0x") yields nothing. Comments reach
// the decoder as blanks (the line reader passes over them), so the value behind one is read.
//
// The closing brace ends the array: a row that it leaves incomplete is FLT_ERR_BAD_TEXT, never
// filled from text behind the array. A comma in front of the brace and values on the "};" line
// are read as usual.
//
// Every call must start outside comments. A row that completes on a line that ends inside an
// open "/* ..." comment, with no comma behind its last value there, would leave the next call
// inside it; the decoder then reads on to the comment's end and leaves the file on the first
// visible byte behind it. A row completed by the value in front of the closing brace leaves the
// file on the brace, so that a further call finds the array's end, not the text behind it.
//
// Values are 8 (char) or 16 (short) bits with the leftmost pixel in the lowest bit; the host wants
// it in bit 7 of the first byte, so each value is bit-reversed. Nothing is complemented. A row of
// 16-bit values with an odd byte count drops the low byte of its last value: XBM pads every row to
// a whole value.
#include <cstddef>
#include <cstring>

#include "codec_tables.h"
#include "header_parts.h"

namespace {

// The macros that the file defines in front of the array, for the values that name one: taken
// when a call meets the first such value (the header's lines read again), released when the call
// returns. Until then every name is undefined.
struct ValueMacros {
    HostFile file;
    int32_t dataOffset;
    xbmheader::Preprocessor pre;
    bool taken;
};

uint8_t noMacros(const void*, const char*, uint32_t, CMacroBody*)
{
    return C_MACRO_UNDEFINED;
}

// The length of the token at text: an identifier or literal, or else one character.
uint32_t tokenLength(const char* text)
{
    const char* p = text;
    while (xbmheader::isIdentifierChar(*p)) ++p;
    return p == text ? 1 : static_cast<uint32_t>(p - text);
}

[[gnu::cold]] ResultCode refuseValue(XbmRefusal* refusal, uint8_t kind, uint8_t expression,
                                     const char* culprit, uint32_t length)
{
    if (refusal != nullptr) {
        refusal->kind = kind;
        refusal->subject = XBM_SUBJECT_VALUE;
        refusal->expression = expression;
        refusal->offset = -1;
        noteCulprit(refusal, culprit, length);
    }
    return FLT_ERR_BAD_FORMAT;
}

// The value at text, an integer constant expression as C reads it ("0x12", "(0x12)",
// "0x80 | 0x01", "0b00011000"), its low 16 bits in *bits; *end behind it and the blanks behind
// it, on the comma, the brace or the line's end. A token without a value (blanks, a comma, the
// brace, a bare "0x") leaves *end at text. A value that is no such expression, a directive
// inside the array, and a second value in front of the comma are refused. The line reader has
// already turned every other kind of blank into a space.
// The value at p (no blank), an expression that is not a plain literal: evaluated over the
// file's macros, taken at the first name.
[[gnu::cold]] ResultCode readExpression(const char* p, const char* lineEnd, uint32_t* bits,
                                        const char** end, ValueMacros* macros,
                                        XbmRefusal* refusal)
{
    if (p[0] == '0' && (p[1] | 0x20) == 'x' && !xbmheader::isIdentifierChar(p[2])) {
        return FLT_SUCCESS;  // a bare "0x" is no value, as it has always been read
    }
    if (*p == '#') {
        const char* word = p + 1;
        while (*word == ' ') ++word;
        const uint32_t length = static_cast<uint32_t>(word - p) + tokenLength(word);
        return refuseValue(refusal, XBM_REFUSAL_DIRECTIVE_IN_ARRAY, C_EXPR_OK, p, length);
    }
    CValue value;
    CExprEnd stop;
    CMacroLookup lookup = macros->taken ? xbmheader::lookUpMacro : noMacros;
    CExprResult result =
        evaluateCExpression(p, lineEnd, C_EXPR_VALUE, lookup, &macros->pre, &value, &stop);
    // A name that no macro gives, one called as a function, or a name behind a complete value
    // (an empty macro, an operator's): the file's macros may say more.
    const char* next = stop.stop;
    while (*next == ' ') ++next;
    const bool nameBehind = result == C_EXPR_OK && xbmheader::isIdentifierChar(*next) &&
                            (*next < '0' || *next > '9');
    if ((result == C_EXPR_UNDEFINED_NAME || result == C_EXPR_CALL || nameBehind) &&
        !macros->taken) {
        macros->taken = true;
        const ResultCode taken =
            xbmheader::takeMacrosInFront(macros->file, macros->dataOffset, &macros->pre);
        if (taken != FLT_SUCCESS) return taken;
        result = evaluateCExpression(p, lineEnd, C_EXPR_VALUE, xbmheader::lookUpMacro,
                                     &macros->pre, &value, &stop);
    }
    if (result != C_EXPR_OK) {
        return refuseValue(refusal, XBM_REFUSAL_EXPRESSION, result, stop.culprit,
                           stop.culprit != nullptr ? stop.culpritLength : 0);
    }
    const char* behind = stop.stop;
    while (*behind == ' ') ++behind;
    if (*behind != ',' && *behind != '}' && *behind != '\0') {
        // Another token in front of the comma: a second value, or text that C does not take.
        const bool second = xbmheader::isIdentifierChar(*behind) || *behind == '(' ||
                            *behind == '-' || *behind == '+' || *behind == '~' || *behind == '!';
        return refuseValue(refusal, second ? XBM_REFUSAL_NO_COMMA : XBM_REFUSAL_EXPRESSION,
                           C_EXPR_SYNTAX, behind, tokenLength(behind));
    }
    *bits = static_cast<uint32_t>(clampCValue(value)) & 0xFFFFu;
    *end = behind;
    return FLT_SUCCESS;
}

// The value at text, an integer constant expression as C reads it ("0x12", "(0x12)",
// "0x80 | 0x01", "0b00011000"), its low 16 bits in *bits; *end behind it and the blanks behind
// it, on the comma, the brace or the line's end (lineEnd). A token without a value (blanks, a
// comma, the brace, a bare "0x") leaves *end at text. A value that is no such expression, a
// directive inside the array, and a second value in front of the comma are refused. The line
// reader has already turned every other kind of blank into a space.
inline ResultCode readValue(const char* text, const char* lineEnd, uint32_t* bits,
                            const char** end, ValueMacros* macros, XbmRefusal* refusal)
{
    *end = text;
    const char* p = text;
    while (*p == ' ') ++p;
    if (*p == '\0' || *p == ',' || *p == '}') return FLT_SUCCESS;
    // A plain literal (31, 0x1f, 037, -1) in front of the comma, the brace or the line's end, as
    // the values that the common shapes leave mostly are, is read as parseLong reads it: for a
    // literal of up to 10 characters, which no C type overflows, the number that C gives.
    const char* literalEnd = p;
    const int32_t plain = parseLong(p, &literalEnd);
    if (literalEnd != p && literalEnd - p <= 10) {
        const char* behind = literalEnd;
        while (*behind == ' ') ++behind;
        if (*behind == ',' || *behind == '}' || *behind == '\0') {
            *bits = static_cast<uint32_t>(plain) & 0xFFFFu;
            *end = behind;
            return FLT_SUCCESS;
        }
    }
    return readExpression(p, lineEnd, bits, end, macros, refusal);
}

// A hexadecimal digit's share of the host's byte as the first (high) digit of a byte: its value
// bit-reversed into the low nibble; NOT_HEX for any other byte. The second (low) digit's share is
// the same moved up by a nibble. ORing the shares of two digits gives the byte, and a result
// above 0xFF tells that one of them was no digit: one look-up a digit, in one table.
constexpr uint16_t NOT_HEX = 0x100;

struct HexShareTable {
    uint16_t of[256];
};

constexpr HexShareTable makeHexShareTable()
{
    HexShareTable table{};
    for (uint32_t c = 0; c < 256; ++c) {
        const uint32_t d = kDigitValue.of[c];
        table.of[c] = d >= 16 ? NOT_HEX : kReverseBits.of[d << 4];
    }
    return table;
}

constexpr HexShareTable kDigitShare = makeHexShareTable();

// The byte that the digits hi and lo ("0xHL") give the host, above 0xFF when either is no digit.
constexpr uint32_t hexByte(unsigned char hi, unsigned char lo)
{
    return kDigitShare.of[hi] | static_cast<uint32_t>(kDigitShare.of[lo]) << 4;
}

static_assert(hexByte('a', 'A') == 0x55, "0xaA reversed is 0x55");
static_assert(hexByte('0', '1') == 0x80, "0x01 reversed is 0x80");
static_assert(hexByte('8', '0') == 0x01, "0x80 reversed is 0x01");
static_assert(hexByte('g', '1') > 0xFF && hexByte('1', 'g') > 0xFF, "a 'g' is no digit");

// The first comma or closing brace at or behind text, or its NUL.
inline char* findSeparator(char* text)
{
    while (*text != ',' && *text != '}' && *text != '\0') ++text;
    return text;
}

// Takes values of the shape that nearly every writer uses, "0xHH," for char values and
// "0xHHHH," for short ones, blanks in front and before the comma allowed, from text on, until the
// row is complete or a token of another shape comes; they read as the general path of readXbmRow
// would read them. Returns where it stopped and leaves the comma of the last value taken in
// *lastComma (untouched when none was).
//
// Values with no blanks at all, as most writers put them, are taken whole: all of a value's bytes
// are looked at before any is tested, as long as they lie inside the line buffer (bufferEnd). The
// line reader leaves every byte of the buffer holding a value, and a value is taken only when
// each of its bytes has its expected kind, so the NUL behind the line stops it. A value with
// blanks is taken byte by byte, a digit looked at only when the one in front of it is a digit.
template <bool kCharData>
inline const char* takeCommonValues(const char* text, const char* bufferEnd, uint8_t* row,
                                    uint32_t rowLength, uint32_t* outIndex,
                                    const char** lastComma)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* const end = reinterpret_cast<const unsigned char*>(bufferEnd);
    constexpr uint32_t kValueBytes = kCharData ? 5 : 7;  // "0xHH," or "0xHHHH,"
    uint32_t out = *outIndex;
    const unsigned char* taken = nullptr;  // the comma of the last value taken
    while (out < rowLength) {
        // As many whole values as the row still wants and the buffer holds, counted in front,
        // so that the loop tests neither the row's end nor the buffer's.
        const uint32_t wanted = kCharData ? rowLength - out : (rowLength - out + 1) / 2;
        const uint32_t held = static_cast<uint32_t>(end - p) / kValueBytes;
        const unsigned char* const from = p;
        for (uint32_t n = wanted < held ? wanted : held; n > 0; --n) {
            // "0x" or "0X" in front, the hexadecimal digits, the comma behind.
            const uint32_t prefix = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
            if ((prefix | 0x2000u) != 0x7830u || p[kValueBytes - 1] != ',') break;
            const uint32_t high = hexByte(p[2], p[3]);
            if (kCharData) {
                if (high > 0xFF) break;
                row[out++] = static_cast<uint8_t>(high);
            } else {
                const uint32_t low = hexByte(p[4], p[5]);
                if ((high | low) > 0xFF) break;
                row[out] = static_cast<uint8_t>(low);
                if (out + 1 < rowLength) row[out + 1] = static_cast<uint8_t>(high);
                out += 2;
            }
            p += kValueBytes;
        }
        if (p != from) taken = p - 1;
        if (out >= rowLength) break;
        while (*p == ' ') ++p;
        if (p[0] != '0' || (p[1] | 0x20) != 'x') break;
        const uint32_t h0 = kDigitValue.of[p[2]];
        if (h0 >= 16) break;
        const uint32_t h1 = kDigitValue.of[p[3]];
        if (h1 >= 16) break;
        const unsigned char* comma;
        if (kCharData) {
            comma = p + 4;
            while (*comma == ' ') ++comma;
            if (*comma != ',') break;
            row[out++] = kReverseBits.of[(h0 << 4) | h1];
        } else {
            const uint32_t h2 = kDigitValue.of[p[4]];
            if (h2 >= 16) break;
            const uint32_t h3 = kDigitValue.of[p[5]];
            if (h3 >= 16) break;
            comma = p + 6;
            while (*comma == ' ') ++comma;
            if (*comma != ',') break;
            row[out] = kReverseBits.of[(h2 << 4) | h3];
            if (out + 1 < rowLength) row[out + 1] = kReverseBits.of[(h0 << 4) | h1];
            out += 2;
        }
        taken = comma;
        p = comma + 1;
    }
    if (taken != nullptr) *lastComma = reinterpret_cast<const char*>(taken);
    *outIndex = out;
    return reinterpret_cast<const char*>(p);
}

// takeCommonValues for either kind of value. One copy of each kind serves every caller: kept out
// of line, it costs a call per line, and the module's size counts.
[[gnu::noinline]] const char* takeValues(uint8_t isCharData, const char* text, const char* bufferEnd,
                                         uint8_t* row, uint32_t rowLength, uint32_t* outIndex,
                                         const char** lastComma)
{
    return isCharData ? takeCommonValues<true>(text, bufferEnd, row, rowLength, outIndex, lastComma)
                      : takeCommonValues<false>(text, bufferEnd, row, rowLength, outIndex, lastComma);
}

// Moves the file back onto the byte at place within the line just delivered, whose length is
// length. The line reader leaves the file exactly one byte behind the delivered text, so that
// byte lies (length + 1 - index) bytes back. A failed seek would silently misplace every value
// behind the place, so it is reported rather than passed over.
ResultCode standOn(HostFile file, const char* line, uint32_t length, const char* place)
{
    const int32_t back = static_cast<int32_t>(place - line) - static_cast<int32_t>(length) - 1;
    return hostSeek(file, back, HOST_SEEK_CURRENT) < 0 ? FLT_ERR_SEEK : FLT_SUCCESS;
}

// A line that the line reader refused, described in refusal when asked.
[[gnu::cold]] ResultCode refuseLine(XbmRefusal* refusal, ResultCode result, const char* line,
                                    const TextLineRead& window, const TextScan& scan)
{
    if (result == FLT_ERR_BAD_TEXT) noteLineRefusal(refusal, line, &window, &scan);
    return result;
}

// The array's brace closes it before the row is complete.
[[gnu::cold]] ResultCode refuseClosing(XbmRefusal* refusal)
{
    if (refusal != nullptr) {
        refusal->kind = XBM_REFUSAL_ARRAY_CLOSES;
        refusal->offset = -1;
        refusal->culprit[0] = '\0';
    }
    return FLT_ERR_BAD_TEXT;
}

// Reads on behind a row whose last value has no comma behind it on its line (the line ended, or
// a comment open on it did), up to the next visible text: on a comma or the brace the file is
// left on it, and the next row begins there; anything else is a second value without a comma,
// refused. Where the text ends (or a bad byte comes) the row stands as read and the file is put
// back behind it, so that the next call meets the same end; a comment that the text ends in is
// the line reader's result at once, text ending inside the array, as a failed read or seek is.
[[gnu::cold]] ResultCode findCommaAhead(HostFile file, char* line, TextScan* scan,
                                        ValueMacros* macros, XbmRefusal* refusal)
{
    const bool inComment = scan->comment != TEXT_SCAN_CODE;
    const int32_t behindRow = hostSeek(file, 0, HOST_SEEK_CURRENT);
    if (behindRow < 0) return FLT_ERR_SEEK;
    for (;;) {
        const ResultCode result = readTextLine(file, line, scan, refusal);
        if (result != FLT_SUCCESS) {
            if (inComment || result != FLT_ERR_BAD_TEXT) return result;
            return hostSeek(file, behindRow, HOST_SEEK_START) < 0 ? FLT_ERR_SEEK : FLT_SUCCESS;
        }
        const char* visible = line;
        while (*visible == ' ') ++visible;
        if (*visible == '\0') continue;
        if (*visible == ',' || *visible == '}') {
            scan->comment = TEXT_SCAN_CODE;
            return standOn(file, line, static_cast<uint32_t>(std::strlen(line)), visible);
        }
        if (*visible == '#') {
            uint32_t bits;
            const char* end;
            return readExpression(visible, line + std::strlen(line), &bits, &end, macros, refusal);
        }
        return refuseValue(refusal, XBM_REFUSAL_NO_COMMA, C_EXPR_SYNTAX, visible,
                           tokenLength(visible));
    }
}

ResultCode decodeRow(const XbmHeader* header, uint8_t* row, HostFile file, uint32_t rowLength,
                     uint8_t isCharData, ValueMacros* macros, XbmRefusal* refusal)
{
    // In 64 bits, so that widths near the 32-bit limit give their true byte count instead of an
    // overflow; every other width gives what the 32-bit formula gives.
    const int64_t expected = (static_cast<int64_t>(header->width) + 7) / 8;
    if (static_cast<int64_t>(rowLength) != expected) return FLT_ERR_BAD_BUFFER;
    if (isBadWritePtr(row, rowLength)) return FLT_ERR_BAD_BUFFER;
    hostFill(row, 0, rowLength);
    if (rowLength == 0) return FLT_SUCCESS;

    char line[TEXT_LINE_BUFFER];
    TextScan scan = {TEXT_SCAN_CODE, 0};
    char* position = line;
    const char* commaBehindLast = nullptr;  // behind the value that completed the row, if any
    const char* closingBrace = nullptr;     // the brace behind it, when the array ends there
    bool needLine = true;
    bool awaitingComma = false;  // a value ended its line without a comma behind it
    uint32_t out = 0;
    TextLineRead window = {};  // the line last read
    do {
        // A new line is read in two steps (startTextLine, endTextLine), so that the values at its
        // front are taken from the bytes as read, in front of the line reader's scan, which then
        // goes on behind them: every byte of a line is looked at once. Those values are plain
        // text, which the scan would have left as it is.
        const bool fresh = needLine;  // the bytes at position will be as read, not yet scanned
        const uint32_t outBefore = out;
        if (needLine) {
            const ResultCode result = startTextLine(file, line, &window);
            if (result != FLT_SUCCESS) return refuseLine(refusal, result, line, window, scan);
            position = line + window.plainEnd;
            if (scan.comment == TEXT_SCAN_CODE) {
                // Blanks in front of text, as the scan turns them into spaces.
                while (*position == ' ' || *position == '\n' || *position == '\r' ||
                       *position == '\t') {
                    *position++ = ' ';
                }
            }
            needLine = false;
        }
        // The shape that nearly every writer uses, "0xHH," for char values and "0xHHHH," for
        // short ones, is taken in a loop of its own (takeCommonValues); not in bytes as read
        // inside a comment.
        const char* lastComma = nullptr;
        const char* behind = position;
        if (!awaitingComma && (!fresh || scan.comment == TEXT_SCAN_CODE)) {
            behind = takeValues(isCharData, position, line + TEXT_LINE_BUFFER, row, rowLength, &out,
                                &lastComma);
        }
        if (fresh) {
            if (lastComma != nullptr) {
                window.first = static_cast<uint32_t>(position - line);
                window.plainEnd = static_cast<uint32_t>(behind - line);
            }
            const ResultCode result = endTextLine(file, line, &scan, &window);
            if (result != FLT_SUCCESS) {
                // The line could not be read: the row holds only the values in front of it.
                const uint32_t stored = out < rowLength ? out : rowLength;
                std::memset(row + outBefore, 0, stored - outBefore);
                return refuseLine(refusal, result, line, window, scan);
            }
            position = line;
            // A line cut behind its last comma ends in front of that comma: the value in front of
            // the cut has none in the delivered line, and the line holds nothing behind it.
            if (lastComma == line + window.length) {
                commaBehindLast = nullptr;
                needLine = true;
                continue;
            }
        }
        if (lastComma != nullptr) {
            commaBehindLast = lastComma;
            position += behind - position;
            // A line that ends behind a comma, as most do, holds nothing more: the general path
            // would find no value and no separator there and ask for the next line.
            if (*position == '\0') needLine = true;
            continue;
        }
        uint32_t value = 0;
        const char* end = position;
        const ResultCode read =
            readValue(position, line + window.length, &value, &end, macros, refusal);
        if (read != FLT_SUCCESS) return read;
        char* separator = findSeparator(position + (end - position));
        char* comma = *separator == ',' ? separator : nullptr;
        if (end == position) {
            if (*separator == '}') return refuseClosing(refusal);  // the array ends, the row is short
            if (comma != nullptr) {
                awaitingComma = false;
                position = comma + 1;
            } else {
                needLine = true;
            }
            continue;
        }
        if (awaitingComma) {
            return refuseValue(refusal, XBM_REFUSAL_NO_COMMA, C_EXPR_SYNTAX, position,
                               static_cast<uint32_t>(end - position));
        }
        if (isCharData) {
            row[out] = kReverseBits.of[value & 0xFFu];
            out += 1;
        } else {
            row[out] = kReverseBits.of[value & 0xFFu];
            if (out + 1 < rowLength) row[out + 1] = kReverseBits.of[value >> 8];
            out += 2;
        }
        if (*separator == '}') {
            if (out < rowLength) return refuseClosing(refusal);
            closingBrace = separator;
        }
        commaBehindLast = comma;
        if (comma != nullptr) {
            position = comma + 1;
        } else if (closingBrace == nullptr) {
            // A line cut behind a long stretch ends on a comma that it consumed: the value has it.
            awaitingComma = window.cutAtComma == 0;
            needLine = true;
        }
    } while (out < rowLength);

    if (commaBehindLast != nullptr) {
        // The next row begins with the text behind the comma of this row's last value.
        return standOn(file, line, window.length, commaBehindLast + 1);
    }
    if (closingBrace != nullptr) {
        // The array ends here: a further call starts on the brace and finds no value, whatever
        // text (a comment open on this line, say) follows it.
        return standOn(file, line, window.length, closingBrace);
    }
    if (awaitingComma) return findCommaAhead(file, line, &scan, macros, refusal);
    return FLT_SUCCESS;
}

}  // namespace

ResultCode readXbmRow(const XbmHeader* header, uint8_t* row, HostFile file, uint32_t rowLength,
                      uint8_t isCharData)
{
    return readXbmRowNoting(header, row, file, rowLength, isCharData, nullptr);
}

// Kept out of line, so that readXbmRow is a call of it: the module's size counts.
[[gnu::noinline]] ResultCode readXbmRowNoting(const XbmHeader* header, uint8_t* row, HostFile file,
                                              uint32_t rowLength, uint8_t isCharData,
                                              XbmRefusal* refusal)
{
    ValueMacros macros;
    macros.file = file;
    macros.dataOffset = header != nullptr ? header->dataOffset : 0;
    std::memset(&macros.pre, 0, sizeof macros.pre);
    macros.pre.refusal = refusal;  // a directive that the macros' reading refuses
    macros.pre.lineStart = -1;
    macros.taken = false;
    const ResultCode result =
        decodeRow(header, row, file, rowLength, isCharData, &macros, refusal);
    if (macros.taken) xbmheader::releaseMacros(&macros.pre);
    return result;
}
