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
// a token that does not begin with a number (blanks, the closing "};", a bare "0x") yields nothing.
// The closing brace does not stop the decoding: a file with too few values reads on behind it and
// fails only when the text runs out.
//
// Values are 8 (char) or 16 (short) bits with the leftmost pixel in the lowest bit; the host wants
// it in bit 7 of the first byte, so each value is bit-reversed. Nothing is complemented. A row of
// 16-bit values with an odd byte count drops the low byte of its last value: XBM pads every row to
// a whole value.
#include <cstring>

#include "xbm_codec.h"

namespace {

struct ReverseTable {
    uint8_t of[256];
};

constexpr ReverseTable makeReverseTable()
{
    ReverseTable table{};
    for (int v = 0; v < 256; ++v) {
        int r = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if (v & (1 << bit)) r |= 0x80 >> bit;
        }
        table.of[v] = static_cast<uint8_t>(r);
    }
    return table;
}

constexpr ReverseTable kReverse = makeReverseTable();

struct HexTable {
    uint8_t value[256];
};

constexpr uint8_t NOT_HEX = 0xFF;

constexpr HexTable makeHexTable()
{
    HexTable table{};
    for (int c = 0; c < 256; ++c) table.value[c] = NOT_HEX;
    for (int c = '0'; c <= '9'; ++c) table.value[c] = static_cast<uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) table.value[c] = static_cast<uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) table.value[c] = static_cast<uint8_t>(c - 'A' + 10);
    return table;
}

constexpr HexTable kHex = makeHexTable();

struct Value {
    uint32_t bits;    // the low 16 bits of the number
    const char* end;  // behind the literal; the start of the text when no digit was read
};

// The number at text, as parseLong reads it. Nearly every value in real files is a hexadecimal
// literal of at most four digits, which is read here without the call, and most tokens without
// a number are blank rests of lines; anything else (decimal, octal, signs, long or clamped
// literals) goes to parseLong, so that both ways give the same result. The line reader has
// already turned every other kind of blank into a space.
inline Value readValue(const char* text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p == ' ') ++p;
    if (p[0] == '0' && (p[1] | 0x20) == 'x') {
        uint32_t value = kHex.value[p[2]];
        if (value != NOT_HEX) {
            p += 3;
            uint32_t digits = 1;
            for (uint32_t d; digits < 5 && (d = kHex.value[*p]) != NOT_HEX; ++p, ++digits) {
                value = (value << 4) | d;
            }
            if (digits < 5) return {value, reinterpret_cast<const char*>(p)};
        }
    } else if (*p == '\0' || *p == ',') {
        return {0, text};
    }
    const char* end = nullptr;
    const uint32_t value = static_cast<uint32_t>(parseLong(text, &end)) & 0xFFFFu;
    return {value, end};
}

inline char* findComma(char* text)
{
    while (*text != ',' && *text != '\0') ++text;
    return *text == ',' ? text : nullptr;
}

}  // namespace

ResultCode readXbmRow(const XbmHeader* header, uint8_t* row, HostFile file, uint32_t rowLength,
                      uint8_t isCharData)
{
    // In 64 bits, so that widths near the 32-bit limit give their true byte count instead of an
    // overflow; every other width gives what the 32-bit formula gives.
    const int64_t expected = (static_cast<int64_t>(header->width) + 7) / 8;
    if (static_cast<int64_t>(rowLength) != expected) return FLT_ERR_BAD_BUFFER;
    if (isBadWritePtr(row, rowLength)) return FLT_ERR_BAD_BUFFER;
    hostFill(row, 0, rowLength);
    if (rowLength == 0) return FLT_SUCCESS;

    char line[TEXT_LINE_BUFFER];
    char* position = line;
    const char* commaBehindLast = nullptr;  // behind the value that completed the row, if any
    bool needLine = true;
    uint32_t out = 0;
    do {
        if (needLine) {
            const ResultCode result = readTextLine(file, line);
            if (result != FLT_SUCCESS) return result;
            position = line;
            needLine = false;
        }
        // The shape that nearly every writer uses, "0xHH," for char values and "0xHHHH," for
        // short ones, blanks in front allowed, is taken in one step; it reads as the general
        // path below would read it.
        {
            char* token = position;
            while (*token == ' ') ++token;
            const unsigned char* p = reinterpret_cast<const unsigned char*>(token);
            if (p[0] == '0' && (p[1] | 0x20) == 'x') {
                const uint32_t h0 = kHex.value[p[2]];
                const uint32_t h1 = h0 < 16 ? kHex.value[p[3]] : NOT_HEX;
                if (isCharData) {
                    if (h1 < 16 && p[4] == ',') {
                        row[out++] = kReverse.of[(h0 << 4) | h1];
                        commaBehindLast = token + 4;
                        position = token + 5;
                        continue;
                    }
                } else if (h1 < 16) {
                    const uint32_t h2 = kHex.value[p[4]];
                    const uint32_t h3 = h2 < 16 ? kHex.value[p[5]] : NOT_HEX;
                    if (h3 < 16 && p[6] == ',') {
                        row[out] = kReverse.of[(h2 << 4) | h3];
                        if (out + 1 < rowLength) row[out + 1] = kReverse.of[(h0 << 4) | h1];
                        out += 2;
                        commaBehindLast = token + 6;
                        position = token + 7;
                        continue;
                    }
                }
            }
        }
        const Value number = readValue(position);
        const char* end = number.end;
        const uint32_t value = number.bits;
        // Behind a number the comma is looked for behind its digits, which hold none.
        char* comma = findComma(position + (end - position));
        if (end == position) {
            if (comma != nullptr) {
                position = comma + 1;
            } else {
                needLine = true;
            }
            continue;
        }
        if (isCharData) {
            row[out] = kReverse.of[value & 0xFFu];
            out += 1;
        } else {
            row[out] = kReverse.of[value & 0xFFu];
            if (out + 1 < rowLength) row[out + 1] = kReverse.of[value >> 8];
            out += 2;
        }
        commaBehindLast = comma;
        if (comma != nullptr) {
            position = comma + 1;
        } else if (out < rowLength) {
            needLine = true;
        }
    } while (out < rowLength);

    if (commaBehindLast != nullptr) {
        // A failed seek would leave the file behind the whole line and silently drop the values
        // that follow on it from the next row, so it is reported rather than passed over.
        const int32_t back = static_cast<int32_t>(commaBehindLast - line) -
                             static_cast<int32_t>(std::strlen(line));
        if (hostSeek(file, back, HOST_SEEK_CURRENT) < 0) return FLT_ERR_SEEK;
    }
    return FLT_SUCCESS;
}
