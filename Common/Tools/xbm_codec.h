// The XBM text codec: the line reader, the header reader and writer, the row decoder and encoder.
// Private to the module and its tests; what host-side code may use is in xbm_text.h.
//
// An XBM file is C source: two #define lines give the picture's width and height, and a static
// array of hexadecimal values holds the pixels, 8 (char) or 16 (short) to a value, the leftmost
// pixel of each value in its lowest bit. The host's rows put the leftmost pixel in bit 7 of the
// first byte, so every value is bit-reversed on the way in and out.
#pragma once

#include <cstdint>

#include "Common/Tools/xbm_text.h"
#include "host/host_kernel.h"
#include "Common/Tools/writable_check.h"

// The codec's source tag for host allocations.
#define XBM_CODEC_TAG u".\\Common\\Tools"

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
    uint8_t strings;  // nonzero: "/*" and "//" inside a C string or character constant open no
                      // comment; the header's lines ask for it, the array's values, which hold
                      // no string, do not pay for it
};

// Why a reading ended in a refusal of C it does not take, for the host-side diagnosis
// (diagnoseXbmText). The module's own entry points ask for none: every routine that takes a
// record leaves it alone when it is null.
enum XbmSubject : uint8_t {
    XBM_SUBJECT_WIDTH = 0,
    XBM_SUBJECT_HEIGHT,
    XBM_SUBJECT_X_HOT,
    XBM_SUBJECT_Y_HOT,
    XBM_SUBJECT_CONDITION,  // of #if or #elif
    XBM_SUBJECT_VALUE,      // an element of the array
};

enum XbmRefusalKind : uint8_t {
    XBM_REFUSAL_NONE = 0,
    XBM_REFUSAL_EXPRESSION,    // subject, expression (a CExprResult) and culprit set
    XBM_REFUSAL_UNBALANCED,    // culprit: the directive ("#endif" without "#if", "#else" twice)
    XBM_REFUSAL_DEPTH,         // a conditional nested beyond the limit
    XBM_REFUSAL_DEFINES,       // more macros than the limit
    XBM_REFUSAL_NO_COMMA,      // culprit: the value that follows another without a comma
    XBM_REFUSAL_DIRECTIVE_IN_ARRAY,  // culprit: the directive
    XBM_REFUSAL_SPLICED_DIRECTIVE,   // culprit: a directive on a line that a backslash joins to
                                     // the line before
    // The line reader's refusals (noteLineRefusal), and the header's and the array's own.
    XBM_REFUSAL_TEXT_ENDS,     // offset: where the text ended, in the header or in the array;
                               // subject 1: inside a "/* */" comment
    XBM_REFUSAL_BYTE,          // offset and value: a byte that the text may not hold there
    XBM_REFUSAL_STRETCH,       // offset: the start of TEXT_LINE_MAX bytes with no place to cut
    XBM_REFUSAL_ARRAY_CLOSES,  // the array's brace in front of the last row's last value
    XBM_REFUSAL_SIZE,          // subject (width or height) and value: not positive; expression
                               // 1: no define gives it
    XBM_REFUSAL_ELEMENT_TYPE,  // culprit: the declaration's words in front of the array's name
};

// The case of an unbalanced directive, in the refusal's subject.
enum XbmUnbalanced : uint8_t {
    XBM_UNBALANCED_NO_IF = 0,       // #elif, #else or #endif with no #if open
    XBM_UNBALANCED_BEHIND_ELSE = 1, // #elif or #else behind the level's #else
    XBM_UNBALANCED_NO_NAME = 2,     // #ifdef or #ifndef without a name
};

constexpr uint32_t XBM_CULPRIT_MAX = 63;

struct XbmRefusal {
    uint8_t kind;  // an XbmRefusalKind
    uint8_t subject;
    uint8_t expression;
    char culprit[XBM_CULPRIT_MAX + 1];
    int32_t offset;  // the file offset of the refused construct's line, or -1
    int32_t value;   // the refused byte or size
};

// Copies text[0, length) into the refusal's culprit, cut to XBM_CULPRIT_MAX characters.
void noteCulprit(XbmRefusal* refusal, const char* text, uint32_t length);

// Delivers the next line from the file's position into line (TEXT_LINE_BUFFER bytes) as
// NUL-terminated text of at most TEXT_LINE_MAX characters; tabs, comments, and line ends met
// before any visible text, become spaces. Afterwards the file stands exactly one byte behind the
// delivered text: the line end, or the comma or blank behind which an overlong stretch was cut.
// scan may be null: the line then starts outside comments and nothing is remembered. On success
// every byte of the buffer holds a value (behind the NUL, text read past the line, or zeros), so
// that a caller may look at a few bytes at once anywhere in it.
// A refusal of the text (FLT_ERR_BAD_TEXT) is described in refusal when asked (noteLineRefusal).
ResultCode readTextLine(HostFile file, char* line, TextScan* scan = nullptr,
                        XbmRefusal* refusal = nullptr);

// readTextLine in two steps, for a caller that takes what it can from the bytes read before the
// line is scanned, so that no byte is looked at twice: startTextLine makes readTextLine's checks
// and its first read and leaves the bytes as read (behind them, NULs, as readTextLine leaves the
// buffer); endTextLine scans them, reads on where readTextLine would, and leaves the file where
// readTextLine leaves it. Together they make readTextLine's calls, and deliver its line.
//
// Between the two the caller may pass over the plain text at the window's front, when the line
// starts outside comments: blanks (which it turns into spaces, as the scan would: space, tab, CR,
// LF) and then visible text other than "/". It then sets plainEnd behind that text and first on
// its first visible byte; endTextLine goes on from there. Left as startTextLine sets them, the
// whole window is scanned.
constexpr uint32_t TEXT_NO_INDEX = 0xFFFFFFFFu;

struct TextLineRead {
    int32_t start;      // the file offset of the window's first byte
    uint32_t count;     // the bytes read into the window
    uint32_t plainEnd;  // the scan begins here
    uint32_t first;     // the first visible byte in front of plainEnd, or TEXT_NO_INDEX
    uint32_t length;    // after endTextLine: the delivered line's length
    uint8_t cutAtComma; // after endTextLine: the line ended at a comma that the cut consumed
};
// Where startTextLine or endTextLine refused the text (FLT_ERR_BAD_TEXT), the window tells why:
// count 0 where the text ended at start; else length is the index of the byte refused, or
// TEXT_NO_INDEX where TEXT_LINE_MAX bytes from first held no place to cut.

// Describes the line reader's refusal of the window in refusal (null: none asked for); line is
// the window's bytes, scan the caller's record of comments (may be null).
void noteLineRefusal(XbmRefusal* refusal, const char* line, const TextLineRead* window,
                     const TextScan* scan);

ResultCode startTextLine(HostFile file, char* line, TextLineRead* window);
ResultCode endTextLine(HostFile file, char* line, TextScan* scan, TextLineRead* window);

// The integer literal at the start of text, as strtol with base 0 reads it, clamped to 32 bits.
// *end, when asked for, is the position behind the literal, or text when no digit was read.
int32_t parseLong(const char* text, const char** end);

// Reads the header from offset 0 and restores the file position found at entry.
ResultCode readXbmHeader(HostFile file, XbmHeader* header);

// Decodes the next row of rowLength bytes, which must be (header->width + 7) / 8.
ResultCode readXbmRow(const XbmHeader* header, uint8_t* row, HostFile file, uint32_t rowLength,
                      uint8_t isCharData);
// readXbmRow, describing a refusal of C in refusal (null: none asked for).
ResultCode readXbmRowNoting(const XbmHeader* header, uint8_t* row, HostFile file,
                            uint32_t rowLength, uint8_t isCharData, XbmRefusal* refusal);
// readXbmHeaderFacts, describing a refusal of C in refusal (null: none asked for).
ResultCode readXbmHeaderNoting(HostFile file, XbmHeader* header, XbmHeaderFacts* facts,
                               XbmRefusal* refusal);

// Writes the head (two #define lines and the array's opening) at offset 0.
ResultCode writeXbmHeader(HostFile file, const XbmHeader* header);

// Appends one row's values; after the last row, closes the array.
ResultCode writeXbmRow(const uint8_t* row, HostFile file, const XbmHeader* header,
                       uint32_t rowLength, int32_t isLastRow);
