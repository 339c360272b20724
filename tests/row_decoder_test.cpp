// readXbmRow: values to bytes, rows cut out of one stream of values, and where each call leaves
// the file for the next.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using xbmtest::positionOf;

// Formats a row for the failure messages as two upper-case digits and a blank per byte, so {0x80,
// 0x01} reads "80 01 ". The cell needs four bytes with its terminator.
std::string hex(const Bytes& bytes)
{
    std::string text;
    char cell[8];
    for (uint8_t b : bytes) {
        std::snprintf(cell, sizeof cell, "%02X ", b);
        text += cell;
    }
    return text;
}

// Sets just the fields that these tests vary, with a height of 1; the others stay zero. The height
// does not bound the decoding: one test reads nine rows through such a header, so counting rows is
// left to the caller.
XbmHeader headerOf(int32_t width, uint8_t isCharData)
{
    XbmHeader header{};
    header.width = width;
    header.height = 1;
    header.isCharData = isCharData;
    return header;
}

std::string repeated(const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

// Rounds the width up to whole bytes: 8 gives 15 / 8 = 1 and 9 gives 16 / 8 = 2. The sum is made
// in 64 bits because adding 7 to a width near INT32_MAX would overflow int32_t.
uint32_t rowLengthOf(int32_t width)
{
    return static_cast<uint32_t>((static_cast<int64_t>(width) + 7) / 8);
}

// The kind of the array's values: one of CHARS fills one byte of the row, one of SHORTS fills two.
// readXbmRow takes the kind both in the header and as its last argument, and the tests here pass
// the same one in both places.
constexpr uint8_t CHARS = 1;
constexpr uint8_t SHORTS = 0;

// One text with the results of successive readXbmRow calls on it. A case with no rows goes
// straight to the failing call, which then works from the start of the text.
struct DecodeCase {
    const char* what;
    std::string text;
    int32_t width;
    uint8_t isCharData;
    std::vector<Bytes> rows;          // decoded in order, each with FLT_SUCCESS
    // The list may be shorter than rows: just the rows that have an entry are checked, so {14}
    // beside two rows tests the first one's position alone.
    std::vector<int32_t> positions;   // file position after each row; empty: not checked
    ResultCode then = FLT_SUCCESS;    // the result of one more call, when not FLT_SUCCESS
    // Compared with the whole row buffer, so it needs one byte for each byte of the row, with
    // zeros for those that the call did not reach.
    Bytes partial = {};               // the row after that failing call
};

// The opening brace stands at offset 89, so the case that cuts this text at 90 starts right behind
// it. The first row's last comma is at 105, which makes 106 the offset where the second row
// begins.
const std::string kSavedNineByTwo =
    "#define b_c_xbm_width 9 \n#define b_c_xbm_height 2 \n"
    "static unsigned char b_c_xbm_bits[] = { \n 0xff , 0x01 ,\n 0xff , 0x01 }; \n";

// Bit 0 of a value is the leftmost pixel, so each byte comes out mirrored: 0x01 gives 0x80 and
// 0x0f gives 0xF0. A short value gives its low byte first: 0x0180 becomes 0x01, 0x80. With an odd
// row length the last short value gives its low byte alone, and the next row starts at the next
// value: 0x0001, 0x0102 at width 8 give the rows 0x80 and 0x40. A position lies behind the comma
// that follows the row's last value on its line, but on a comma that opens the next line, and on
// the brace if that comes first.
const DecodeCase kDecodeCases[] = {
    {"two lines, each row ends behind a comma", " 0x01 , 0x80 ,\n 0xff , 0x00 }; ", 9, CHARS,
     {{0x80, 0x01}, {0xFF, 0x00}}, {14}, FLT_SUCCESS, {}},
    {"the save's 9 x 2 array from its data offset", kSavedNineByTwo.substr(90), 9, CHARS,
     {{0xFF, 0x80}, {0xFF, 0x80}}, {106 - 90}, FLT_SUCCESS, {}},
    {"short values, odd row length drops the low byte", " 0x0180 , 0x00ff };", 24, SHORTS,
     {{0x01, 0x80, 0xFF}}, {}},
    {"short values, one per row", " 0x8001 , 0xff00 };", 9, SHORTS,
     {{0x80, 0x01}, {0x00, 0xFF}}, {}},
    {"short values, odd row length, next row starts with the next value", "0x0001, 0x0102", 8,
     SHORTS, {{0x80}, {0x40}}, {}},
    {"char values use only bits 0 to 7", "0x1FF, -1, 256, 0x100", 32, CHARS,
     {{0xFF, 0xFF, 0x00, 0x00}}, {}},
    {"short values use only bits 0 to 15", "-1, 0x12345", 32, SHORTS,
     {{0xFF, 0xFF, 0xA2, 0xC4}}, {}},
    {"decimal, octal and upper-case hexadecimal", "1, 01, 0x1, 010, 255, 0X80", 48, CHARS,
     {{0x80, 0x80, 0x80, 0x10, 0xFF, 0x01}}, {}},
    {"a bare 0x is no value", " 0x , 0x01 ,", 8, CHARS, {{0x80}}, {}},
    // C takes no two values without a comma between them: refused, never one passed over.
    {"a second number before the comma is refused", "0x01 0x02 , 0x03", 16, CHARS, {}, {},
     FLT_ERR_BAD_FORMAT, {0x00, 0x00}},
    {"a comma at the start of a line separates the value before it", " 0x01\n, 0x02 }", 8, CHARS,
     {{0x80}, {0x40}}, {6}, FLT_SUCCESS, {}},
    {"empty tokens produce nothing", " 0x01 ,,, 0x02 ,", 16, CHARS, {{0x80, 0x40}}, {}},
    {"CR LF, tabs and upper-case digits", "\t0xFF,\r\n\t0X0f,\r\n", 16, CHARS, {{0xFF, 0xF0}}, {}},
    {"rows end inside one line without blanks", "0x01,0x02,0x03,0x04", 8, CHARS,
     {{0x80}, {0x40}, {0xC0}, {0x20}}, {5, 10, 15, 20}, FLT_SUCCESS, {}},
    {"unblanked upper-case prefix and mixed-case digits", "0XaB,0xCd,0X00,", 24, CHARS,
     {{0xD5, 0xB3, 0x00}}, {15}, FLT_SUCCESS, {}},
    {"unblanked short values, odd row length drops the low byte", "0x0180,0x00ff,0x8001,", 8,
     SHORTS, {{0x01}, {0xFF}, {0x80}}, {7, 14, 21}, FLT_SUCCESS, {}},
    {"a char value cut by the line end is two values without a comma", "0x0\n1,0x02,", 24, CHARS,
     {}, {}, FLT_ERR_BAD_FORMAT, {0x00, 0x00, 0x00}},
    {"a short value cut by the line end is two values without a comma", "0x010\n2,0x0304,", 48,
     SHORTS, {}, {}, FLT_ERR_BAD_FORMAT, {0x08, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"the brace ends the array: numbers behind it are not taken",
     " 0x01 };\n0x02, 0x04", 24, CHARS, {}, {}, FLT_ERR_BAD_TEXT, {0x80, 0x00, 0x00}},
    {"a comment behind a short array gives no pixels", "0x01 };\n/* rev 3, 4 */\n", 8, CHARS,
     {{0x80}}, {}, FLT_ERR_BAD_TEXT, {0x00}},
    {"a trailing comma and values on the brace line", "0x01, 0x02,\n 0x04, };", 8, CHARS,
     {{0x80}, {0x40}, {0x20}}, {}, FLT_ERR_BAD_TEXT, {0x00}},
    {"values behind comments are read", "0x01, /* x */ 0x02, 0x04, /* y, z */ 0x08, 0x10 };", 8,
     CHARS, {{0x80}, {0x40}, {0x20}, {0x10}, {0x08}}, {}, FLT_ERR_BAD_TEXT, {0x00}},
    {"a comment over lines and commas, and a line comment", "0x01, /* a,\n b, 0x77 */ 0x02, // 0x55,\n0x04 }",
     8, CHARS, {{0x80}, {0x40}, {0x20}}, {}, FLT_ERR_BAD_TEXT, {0x00}},
    {"a row ending inside an open comment: the next row starts behind it",
     "0x01 /* a\n b */, 0x02 }", 8, CHARS, {{0x80}, {0x40}}, {15}, FLT_ERR_BAD_TEXT, {0x00}},
    {"UTF-8 and Latin-1 inside comments", "0x01, /* \xC2\xA9 2024 */ 0x02, // \xF6\n0x04 }", 8, CHARS,
     {{0x80}, {0x40}, {0x20}}, {}, FLT_ERR_BAD_TEXT, {0x00}},
    {"a row completed in front of the brace leaves the file on it", "0x01, 0x02 }; /* 0x04,\n 0x08, */",
     8, CHARS, {{0x80}, {0x40}}, {5, 11}, FLT_ERR_BAD_TEXT, {0x00}},
    {"a text that ends inside a comment behind the last value", "0x01 /* open", 8, CHARS, {}, {},
     FLT_ERR_BAD_TEXT, {0x80}},
    {"a // comment ending in a backslash takes the next line with it", "0x01, // note \\\n0xff,\n0x02};", 8,
     CHARS, {{0x80}, {0x40}}, {}, FLT_ERR_BAD_TEXT, {0x00}},
    {"the same over CR LF, with a blank behind the backslash", "0x01, // \\ \r\n0xff,\r\n0x02};", 8, CHARS,
     {{0x80}, {0x40}}, {}, FLT_ERR_BAD_TEXT, {0x00}},
    {"a row that ends in front of a spliced comment", "0x01, // \\\n0xff,\n0x02,", 16, CHARS,
     {{0x80, 0x40}}, {}},
    {"values in parentheses", "(0x12), ( 0x34 ), ((7)),( -1),", 32, CHARS, {{0x48, 0x2C, 0xE0, 0xFF}}, {}},
    {"a parenthesis without a number is no C value", "(), (x), 0x01,", 8, CHARS, {}, {},
     FLT_ERR_BAD_FORMAT, {0x00}},
    {"form feed and vertical tab between values", "0x01,\f0x02,\v0x03\f,", 24, CHARS, {{0x80, 0x40, 0xC0}}, {}},
    {"DEL between values", "0x01, \x7f 0x02,", 16, CHARS, {}, {}, FLT_ERR_BAD_TEXT, {0x00, 0x00}},
    {"a long run of blank lines between values", "0x01," + std::string(600, '\n') + "0x02 }", 16,
     CHARS, {{0x80, 0x40}}, {}},
    {"a comment longer than a line between values", "0x01, /*" + std::string(700, 'c') + "*/ 0x02 }",
     16, CHARS, {{0x80, 0x40}}, {}},
    {"the array closes before the row is complete", "0x01 };", 16, CHARS, {}, {},
     FLT_ERR_BAD_TEXT, {0x80, 0x00}},
    {"the text ends before the second row", "0xff, 0x0f", 16, CHARS, {{0xFF, 0xF0}}, {},
     FLT_ERR_BAD_TEXT, {0x00, 0x00}},
    {"a byte outside printable ASCII", "0x01, \x01 0x02", 16, CHARS, {}, {}, FLT_ERR_BAD_TEXT,
     {0x00, 0x00}},
    {"a run of blanks behind the last value: the text ends", "0x01" + std::string(300, ' '), 16,
     CHARS, {}, {}, FLT_ERR_BAD_TEXT, {0x80, 0x00}},
    {"255 bytes after text with no line end, comma or blank", "0x01" + std::string(300, 'x'), 16,
     CHARS, {}, {}, FLT_ERR_BAD_TEXT, {0x00, 0x00}},
    {"a byte above 0x7E outside a comment", "0x01, \xC2\xA9 0x02", 16, CHARS, {}, {},
     FLT_ERR_BAD_TEXT, {0x00, 0x00}},
    // The values at a line's front are taken before the line reader has scanned the line.
    {"CR LF line ends and a tab in front of values", "0x01,0x02,\r\n\t0x03,0x04,\r\n0x05,", 16,
     CHARS, {{0x80, 0x40}, {0xC0, 0x20}}, {10, 23}},
    {"a row that a bad byte behind it on its line fails", "0x01,0x02,\x01\n", 8, CHARS, {}, {},
     FLT_ERR_BAD_TEXT, {0x00}},
    {"a row completed in front of the cut of a line without blanks",
     repeated("0x01,", 51) + repeated("0x02,", 51) + "}", 408, CHARS,
     {Bytes(51, 0x80), Bytes(51, 0x40)}, {255, 510}},
    {"short values, the next row's line ends with the text", "0x0180,0x00ff,\n0x0100,", 24,
     SHORTS, {{0x01, 0x80, 0xFF}}, {14}, FLT_ERR_BAD_TEXT, {0x00, 0x80, 0x00}},
    // Unblanked values are counted before they are taken: as many as the row wants and the
    // line's buffer holds whole.
    {"unblanked values, the line's buffer ends inside one of them", "  " + repeated("0x01,", 60),
     480, CHARS, {Bytes(60, 0x80)}, {302}},
    {"a value of another shape amid unblanked ones", "0x01,0x2,0x03,0x004,0x05,", 40, CHARS,
     {{0x80, 0x40, 0xC0, 0x20, 0xA0}}, {25}},
    {"unblanked short values, rows of an odd length end amid a line",
     "0x0180,0x00ff,0x8001,0x0102,", 24, SHORTS, {{0x01, 0x80, 0xFF}, {0x80, 0x01, 0x40}},
     {14, 28}},
};

// Runs each case through one open file, row after row, so that a call which leaves the file at the
// wrong place also spoils the rows behind it.
TEST(RowDecoderCases, DecodeAsReadersOfCSourceDo)
{
    for (const DecodeCase& c : kDecodeCases) {
        SCOPED_TRACE(c.what);
        hkReset();
        const HostFile file = xbmtest::openText(c.text);
        ASSERT_NE(file, HOST_FILE_INVALID);
        const XbmHeader header = headerOf(c.width, c.isCharData);
        const uint32_t rowLength = rowLengthOf(c.width);
        // The filler 0xEE is in none of the expected rows, so a byte that the decoder leaves
        // unwritten shows up in the comparison. The buffer is then reused: later calls find the
        // previous row in it.
        Bytes row(rowLength, 0xEE);
        for (size_t r = 0; r < c.rows.size(); ++r) {
            const ResultCode result =
                readXbmRow(&header, row.data(), file, rowLength, c.isCharData);
            EXPECT_EQ(result, FLT_SUCCESS) << "row " << r;
            EXPECT_EQ(row, c.rows[r]) << "row " << r << ": have " << hex(row) << ", want "
                                      << hex(c.rows[r]);
            if (r < c.positions.size()) {
                EXPECT_EQ(positionOf(file), c.positions[r]) << "position after row " << r;
            }
        }
        // FLT_SUCCESS in this field means that no further call is made, so a case cannot use it to
        // ask for one more good row.
        if (c.then != FLT_SUCCESS) {
            const ResultCode result =
                readXbmRow(&header, row.data(), file, rowLength, c.isCharData);
            EXPECT_EQ(result, c.then);
            // A failing call still clears the row and keeps the values taken before the failure:
            // "0x01 };" at width 16 gives 0x80, 0x00. After a good row of 0xFF, 0xF0, a text that
            // has ended gives 0x00, 0x00 and not the old pixels.
            EXPECT_EQ(row, c.partial) << "have " << hex(row) << ", want " << hex(c.partial);
        }
        hostClose(file);
    }
    EXPECT_EQ(hkOpenFileCount(), 0u);
}

// The common hexadecimal literals are read without parseLong, "0xHH," and "0xHHHH," in one step;
// every literal, followed by a comma at once or after a blank, must come out as parseLong reads
// it, for char and for short values.
TEST(RowDecoderCases, EveryLiteralGivesParseLongsLowBits)
{
    // Two and four digits behind the prefix stand beside other lengths, signs, octal, decimal and
    // numbers wider than 16 or 32 bits, so literals close to the common shapes are tested too.
    const char* literals[] = {"0x0",      "0xF",        "0xfF",       "0x1234",   "0xABCDE",
                              "0x12345",  "0xffffffff", "0x80000000", "0x000001", "-0x1",
                              "+0x10",    "077",        "0777777",    "65535",    "65536",
                              "-32768",   "99999999999", "0x0000ffff", "0x1",     "0XaB",
                              "0xab",     "0x5",        "0xabc",      "0x00ff",   "0X00Fe"};
    for (const uint8_t isChar : {CHARS, SHORTS}) {
        for (const char* separator : {",", " ,"}) {
            for (const char* literal : literals) {
                const std::string text = std::string(" ") + literal + separator;
                // The expected value comes from parseLong itself, so the test holds the two
                // readers to each other. The cast makes negative numbers wrap: -0x1 gives 0xFFFF,
                // while 65536 leaves 0.
                const uint32_t value = static_cast<uint32_t>(parseLong(literal, nullptr)) & 0xFFFFu;
                // One value fills the row exactly, so the row ends at the separator under test.
                const uint32_t rowLength = isChar ? 1 : 2;
                Bytes want(rowLength, 0);
                // Builds the mirrored bytes bit by bit, low byte first: 0x1234 gives 0x2C, 0x48 as
                // a short. As a char it gives 0x2C alone, since the loop stops after bit 7.
                for (uint32_t bit = 0; bit < 8 * rowLength; ++bit) {
                    if (value & (1u << bit)) {
                        want[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
                    }
                }
                // The extra value gives the decoder something to run into: if it went past the
                // comma, the position checked below would be beyond the end of text.
                const HostFile file = xbmtest::openText(text + " 0x01,");
                const XbmHeader header = headerOf(static_cast<int32_t>(8 * rowLength), isChar);
                Bytes row(rowLength, 0xEE);
                EXPECT_EQ(readXbmRow(&header, row.data(), file, rowLength, isChar), FLT_SUCCESS)
                    << '"' << text << '"';
                EXPECT_EQ(row, want) << '"' << text << "\" as " << (isChar ? "char" : "short")
                                     << ": have " << hex(row) << ", want " << hex(want);
                // The next row begins with the value behind the comma.
                EXPECT_EQ(positionOf(file), static_cast<int32_t>(text.size()))
                    << '"' << text << '"';
                hostClose(file);
            }
        }
    }
}

class RowDecoder : public xbmtest::KernelTest {};

// A writer that puts the whole array on one line without blanks: the line reader hands it over
// in pieces cut behind commas, and rows that span pieces and pieces that span rows lose nothing.
TEST_F(RowDecoder, AssemblesRowsFromPiecesOfOverlongLines)
{
    for (const bool spaced : {false, true}) {
        const int32_t width = 8 * 37;  // 37 values a row: each row's text is longer than a piece
        const int rows = 9;
        // All 333 values go on one line, and want holds the rows that they must give.
        std::string text;
        std::vector<Bytes> want(rows, Bytes(37));
        for (int r = 0; r < rows; ++r) {
            for (int i = 0; i < 37; ++i) {
                // Since 7 is odd, the values repeat only after 256 of them, so a lost or doubled
                // value shifts the rows behind it visibly. The first value of row 1 is 37 * 7 %
                // 256 = 3, whose mirrored byte is 0xC0.
                const int value = (r * 37 + i) * 7 % 256;
                char cell[16];
                // The spaced form has six characters for each value, the packed decimal form two
                // to four, so the cuts fall at different places among the values.
                std::snprintf(cell, sizeof cell, spaced ? " 0x%02x," : "%d,", value);
                text += cell;
                for (int bit = 0; bit < 8; ++bit) {
                    if (value & (1 << bit)) want[r][i] |= static_cast<uint8_t>(0x80 >> bit);
                }
            }
        }
        text += "};\n";
        const HostFile file = open(text);
        const XbmHeader header = headerOf(width, CHARS);
        Bytes row(37);
        // Resetting after the file is open leaves just the decoding in the count of allocations
        // checked below.
        hkReset();
        for (int r = 0; r < rows; ++r) {
            // A failure ends the test here, because each later row depends on where this call left
            // the file.
            ASSERT_EQ(readXbmRow(&header, row.data(), file, 37, CHARS), FLT_SUCCESS) << "row " << r;
            EXPECT_EQ(row, want[r]) << (spaced ? "spaced" : "packed") << " row " << r
                                    << ": have " << hex(row) << ", want " << hex(want[r]);
        }
        // One line at a time on the stack; nothing from the kernel's allocator.
        EXPECT_EQ(hkCallCount(HK_ALLOC), 0u);
    }
}

// Width 9 needs two bytes, and the call claims three. The text holds three values, so a lack of
// data cannot be the reason for the refusal, which must come before the row is cleared or the file
// is read.
TEST_F(RowDecoder, RefusesARowLengthThatIsNotTheWidthsAndReadsNothing)
{
    const HostFile file = open("0x01, 0x02, 0x03,");
    const XbmHeader header = headerOf(9, CHARS);
    Bytes row(3, 0xEE);
    hkReset();
    EXPECT_EQ(readXbmRow(&header, row.data(), file, 3, CHARS), FLT_ERR_BAD_BUFFER);
    EXPECT_EQ(row, Bytes(3, 0xEE)) << "row touched";
    EXPECT_EQ(hkCallCount(HK_READ), 0u);
    EXPECT_EQ(positionOf(file), 0);
}

// The length of 0 agrees with the width, so the call succeeds instead of refusing the buffer, and
// the file stays where it was for the next call.
TEST_F(RowDecoder, ARowOfNoBytesReadsNothing)
{
    const HostFile file = open("0x01,");
    const XbmHeader header = headerOf(-3, CHARS);  // (-3 + 7) / 8 is 0
    uint8_t row = 0xEE;
    hkReset();
    EXPECT_EQ(readXbmRow(&header, &row, file, 0, CHARS), FLT_SUCCESS);
    EXPECT_EQ(hkCallCount(HK_READ), 0u);
    EXPECT_EQ(positionOf(file), 0);
}

// The row length of 2 matches the width of 16, so FLT_ERR_BAD_BUFFER can come only from the check
// that the row is writable. That check must come before the first read.
TEST_F(RowDecoder, RefusesARowThatCannotBeWritten)
{
#if defined(_WIN32)
    void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READONLY);
#else
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
#endif
    ASSERT_NE(page, nullptr);
    const HostFile file = open("0x01, 0x02,");
    const XbmHeader header = headerOf(16, CHARS);
    hkReset();
    EXPECT_EQ(readXbmRow(&header, static_cast<uint8_t*>(page), file, 2, CHARS),
              FLT_ERR_BAD_BUFFER);
    EXPECT_EQ(hkCallCount(HK_READ), 0u);
#if defined(_WIN32)
    // With MEM_RELEASE the size has to be 0: the call gives back the whole region reserved above.
    VirtualFree(page, 0, MEM_RELEASE);
#else
    munmap(page, 4096);
#endif
}

// The first line gives its value, then the second read fails. The caller gets FLT_ERR_READ, not
// the FLT_ERR_BAD_TEXT of a text that ends early, and the row keeps 0x80 with the rest cleared.
TEST_F(RowDecoder, PassesUpAFailedReadWithTheValuesSoFar)
{
    const HostFile file = open("0x01,\n0x02,\n");
    const XbmHeader header = headerOf(16, CHARS);
    Bytes row(2, 0xEE);
    hkArmFault(HK_READ, HK_FAULT_FAIL, 2);
    EXPECT_EQ(readXbmRow(&header, row.data(), file, 2, CHARS), FLT_ERR_READ);
    EXPECT_EQ(row, (Bytes{0x80, 0x00})) << "have " << hex(row);
}

// The seek back to the comma behind a row's last value decides where the next row begins; had it
// failed silently, the next row would start a line too late.
TEST_F(RowDecoder, ReportsAFailedSeekBackToTheComma)
{
    // The whole line of 17 bytes is read for a row of one value, so the file has to go back from
    // 17 to 5, where the second value's text begins.
    const HostFile file = open("0x01, 0x02, 0x03\n");
    const XbmHeader header = headerOf(8, CHARS);
    uint8_t row = 0;
    // readTextLine asks for the position and seeks behind the line; the third seek is the row's.
    hkArmFault(HK_SEEK, HK_FAULT_FAIL, 3);
    EXPECT_EQ(readXbmRow(&header, &row, file, 1, CHARS), FLT_ERR_SEEK);
    // Exactly three calls show that the failing seek was the last one: the decoder neither tries
    // it again nor goes on.
    EXPECT_EQ(hkCallCount(HK_SEEK), 3u);
}

}  // namespace
