// What host-side code may use of the XBM text codec: the limits of a line and of an identifier,
// and the header reader that xbmtool's info shows a file's facts with. Everything else of the
// codec is private to the module (xbm_codec.h).
#pragma once

#include <cstdint>

#include "host/host_kernel.h"

// The most bytes that readTextLine reads at once and the longest line it delivers. Every caller
// supplies a line buffer of TEXT_LINE_MAX + 1 bytes.
constexpr uint32_t TEXT_LINE_MAX = 255;
constexpr uint32_t TEXT_LINE_BUFFER = TEXT_LINE_MAX + 1;

// The longest identifier prefix that is written. The array line ("static unsigned char
// NAME_bits[] = { ", 33 characters besides NAME) would fit one delivered line up to 221, but
// libX11's XReadBitmapFileData reads no prefix longer than 219 characters; at 219 every common
// reader reads the file back.
constexpr uint32_t XBM_NAME_MAX = 219;

// The codec's record of one XBM header. Filled with zero before use.
struct XbmHeader {
    char* name;          // identifier prefix: in front of _width, _height and _bits
    int32_t width;       // pixels per row
    int32_t height;      // rows
    uint8_t isCharData;  // 1 for 8-bit values, 0 for 16-bit values
    int32_t dataOffset;  // file offset of the first byte behind the array's opening brace
    int32_t invert;      // nonzero: the writer complements every value
};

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

// The words that name what ended the reading of the file open at file, when the filter refused
// it: the construct of C that the codec does not take ("the height is an expression that names
// ROWS", "the value 0x4g is not a C literal", "two values without a comma between them (0x03)",
// "#endif without #if on line 12"), a limit or a rule of the text ("the byte 0x01 at offset 70
// is no printable ASCII", "the array holds int values, not char or short", "the width is 0, not
// a positive number", "the text ends before the pixels are complete", "empty file"), or what
// the whole file is ("a DXF drawing, not XBM", with *whatFileIs set, where asked, for words that
// follow the file's name and "is"). It runs the DXF guard, the codec's own line reader, limits
// and rules over the header and the rows, and restores the file's position. Writes at most size
// bytes, NUL included, and returns the length of the words; 0 when the reading ended in no
// refusal of the text. Host-side only: built into the tool and the tests, never into the module.
uint32_t diagnoseXbmText(HostFile file, char* words, uint32_t size, bool* whatFileIs = nullptr);
