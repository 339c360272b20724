// The XBM text codec: the line reader, the header reader and writer, the row decoder and encoder.
//
// An XBM file is C source: two #define lines give the picture's width and height, and a static
// array of hexadecimal values holds the pixels, 8 (char) or 16 (short) to a value, the leftmost
// pixel of each value in its lowest bit. The host's rows put the leftmost pixel in bit 7 of the
// first byte, so every value is bit-reversed on the way in and out.
#pragma once

#include <cstdint>

#include "host/host_kernel.h"
#include "hostkernel/writable_memory.h"

// The most bytes that readTextLine reads at once and the longest line it delivers. Every caller
// supplies a line buffer of TEXT_LINE_MAX + 1 bytes.
constexpr uint32_t TEXT_LINE_MAX = 255;
constexpr uint32_t TEXT_LINE_BUFFER = TEXT_LINE_MAX + 1;

// The longest identifier prefix that is written. The array line ("static unsigned char
// NAME_bits[] = { ", 33 characters besides NAME) would fit one delivered line up to 221, but
// libX11's XReadBitmapFileData reads no prefix longer than 219 characters; at 219 every common
// reader reads the file back.
constexpr uint32_t XBM_NAME_MAX = 219;

// The codec's source tag for host allocations.
#define XBM_CODEC_TAG u".\\Common\\Tools"

// The codec's record of one XBM header. Filled with zero before use.
struct XbmHeader {
    char* name;          // identifier prefix: in front of _width, _height and _bits
    int32_t width;       // pixels per row
    int32_t height;      // rows
    uint8_t isCharData;  // 1 for 8-bit values, 0 for 16-bit values
    int32_t dataOffset;  // file offset of the first byte behind the array's opening brace
    int32_t invert;      // nonzero: the writer complements every value
};

// Where a reader of consecutive lines stands with respect to comments. A caller that reads on
// from where the previous line left the file passes the same record to every call, so that a
// "/* ... */" comment may span lines; it starts as TEXT_SCAN_CODE, and a caller that moves the
// file back to a place outside comments (behind a comma, in front of visible text) sets it so.
enum TextScanState : uint8_t {
    TEXT_SCAN_CODE = 0,          // outside comments
    TEXT_SCAN_BLOCK = 1,         // inside "/* ... */"
    TEXT_SCAN_BLOCK_STAR = 2,    // inside "/* ... */", just behind a "*"
    TEXT_SCAN_LINE_COMMENT = 3,  // inside "//" up to the line end
    TEXT_SCAN_LINE_SPLICE = 4,   // inside "//", behind a backslash and perhaps blanks: a line
                                 // end here continues the comment on the next line, as in C
};

struct TextScan {
    uint8_t comment;  // a TextScanState
};

// Delivers the next line from the file's position into line (TEXT_LINE_BUFFER bytes) as
// NUL-terminated text of at most TEXT_LINE_MAX characters; tabs, comments, and line ends met
// before any visible text, become spaces. Afterwards the file stands exactly one byte behind the
// delivered text: the line end, or the comma or blank behind which an overlong stretch was cut.
// scan may be null: the line then starts outside comments and nothing is remembered. On success
// every byte of the buffer holds a value (behind the NUL, text read past the line, or zeros), so
// that a caller may look at a few bytes at once anywhere in it.
ResultCode readTextLine(HostFile file, char* line, TextScan* scan = nullptr);

// The integer literal at the start of text, as strtol with base 0 reads it, clamped to 32 bits.
// *end, when asked for, is the position behind the literal, or text when no digit was read.
int32_t parseLong(const char* text, const char** end);

// Reads the header from offset 0 and restores the file position found at entry.
ResultCode readXbmHeader(HostFile file, XbmHeader* header);

// What a header says beyond the XbmHeader, for a host that shows it: the picture's identifier
// (the array's name without "_bits") and its hotspot (NAME_x_hot and NAME_y_hot in front of the
// array; those named after the array win, as for the size).
struct XbmHeaderFacts {
    char name[TEXT_LINE_BUFFER];
    int32_t xHot;
    int32_t yHot;
    uint8_t hasHotspot;  // 1 when both hotspot defines were found
};

// readXbmHeader, and on success the facts too (facts may be null). The same reading: the facts
// cannot disagree with what the load takes from the file. Reading the facts costs one more pass
// over the lines in front of the array.
ResultCode readXbmHeaderFacts(HostFile file, XbmHeader* header, XbmHeaderFacts* facts);

// Decodes the next row of rowLength bytes, which must be (header->width + 7) / 8.
ResultCode readXbmRow(const XbmHeader* header, uint8_t* row, HostFile file, uint32_t rowLength,
                      uint8_t isCharData);

// Writes the head (two #define lines and the array's opening) at offset 0.
ResultCode writeXbmHeader(HostFile file, const XbmHeader* header);

// Appends one row's values; after the last row, closes the array.
ResultCode writeXbmRow(const uint8_t* row, HostFile file, const XbmHeader* header,
                       uint32_t rowLength, int32_t isLastRow);
