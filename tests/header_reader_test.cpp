/*
 * Feeds XBM texts to readXbmHeader, readXbmHeaderText and diagnoseXbmText and compares sizes,
 * element type, data offset, hotspot, diagnosis and result code with rows of tables. Every text is
 * first opened as a host file, and the readers then work on that handle. The tests share the hk
 * call counters, live allocations and armed faults, so the test of failures resets them before it
 * counts allocations. Rows are compared with EXPECT, so a failing row does not hide the rows
 * behind it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_support.h"
#include "xbmtool/filter_host/xbm_header_text.h"

namespace {

using xbmtest::KernelTest;
using xbmtest::positionOf;

// Both markers sit at the bottom of the int32_t range, where no expected size, type flag or offset
// of the tables lies. Zero thus stays free as an expectation: the row with the suffixes in the
// wrong case asks for width 0 and height 0.
constexpr int32_t kAny = INT32_MIN;  // a field the case does not look at
// check replaces this marker with an offset worked out from the row's own text, so a text can be
// edited without counting its bytes again.
constexpr int32_t kBehindBrace = INT32_MIN + 1;  // dataOffset: behind the text's first '{'

// Rows are filled by position, and the defaults let a row stop early: most refusals give just
// name, text and result. isCharData is expected as 1 for the 8-bit element types and as 0 for the
// 16-bit ones.
struct HeaderCase {
    const char* name;
    std::string text;
    ResultCode result;
    int32_t width = kAny;
    int32_t height = kAny;
    int32_t isCharData = kAny;
    int32_t dataOffset = kAny;  // counted behind the brace: text.find('{') + 1 unless given
};

// Nine pixels need two bytes a row, so the two rows hold four values. The test of kernel failures
// counts one allocation for each of the two defines here; a further define in this text would
// upset its total of four.
const std::string kStandard =
    "#define pic_width 9\n#define pic_height 2\nstatic unsigned char pic_bits[] = {\n 0xff, 0x01,\n 0xff, 0x01 };\n";

// Offset of the byte behind the first brace at or after from. In "static char a_bits[] = {" the
// brace has index 23, so the result is 24. The second argument lets a row pass over an earlier
// brace that belongs to another array or to an identifier.
int32_t behindBrace(const std::string& text, size_t from = 0)
{
    // Without a brace, find gives npos and the added 1 wraps it to 0, so a row that expects an
    // offset must have a brace at or after from.
    return static_cast<int32_t>(text.find('{', from) + 1);
}

// Fixture for the tests that go through check or arm faults; the table rows stay in the tests, and
// the steps that hold for each of them are here.
class HeaderReader : public KernelTest {
protected:
    // Reads one row's text and compares the header field by field. What must hold for refused
    // texts as well (null name, invert 0, restored position) is compared without a condition;
    // sizes, type and offset are compared where the row gives a value.
    void check(const HeaderCase& c, int index)
    {
        // The row's index goes into the name, so the texts of one table are opened under different
        // names: header0, header1 and so on.
        const HostFile file = open(c.text, "header" + std::to_string(index));
        // Any position other than the start would show a reader that simply rewinds. For the empty
        // text, 3 lies beyond the end, and that position too has to come back.
        hostSeek(file, 3, HOST_SEEK_START);  // the reader restores whatever position it found
        XbmHeader header;
        // A field that the reader leaves untouched keeps the fill and reads as 0x5A5A5A5A, which
        // is 1515870810 and matches no expected value. With a zero fill, the comparisons of name
        // and invert below would pass even if nothing had been written.
        std::memset(&header, 0x5A, sizeof header);
        const ResultCode result = readXbmHeader(file, &header);
        EXPECT_EQ(result, c.result) << c.name;
        // The name is expected to be null after a success too: the reader holds it while it works
        // and has released it by the time it returns.
        EXPECT_EQ(header.name, nullptr) << c.name;
        EXPECT_EQ(header.invert, 0) << c.name;
        EXPECT_EQ(positionOf(file), 3) << c.name << ": position not restored";
        // Not tied to success: a refused row that gives sizes has them compared as well, which
        // shows that the reader had cleared them before it refused.
        if (c.width != kAny) {
            EXPECT_EQ(header.width, c.width) << c.name;
        }
        if (c.height != kAny) {
            EXPECT_EQ(header.height, c.height) << c.name;
        }
        if (c.isCharData != kAny) {
            EXPECT_EQ(header.isCharData, c.isCharData) << c.name;
        }
        // The brace marker has to be resolved before the comparison with kAny; compared as it
        // stands, it would pass for a wanted offset of INT32_MIN + 1.
        const int32_t dataOffset = c.dataOffset == kBehindBrace ? behindBrace(c.text) : c.dataOffset;
        if (dataOffset != kAny) {
            EXPECT_EQ(header.dataOffset, dataOffset) << c.name;
        }
    }
};

TEST_F(HeaderReader, ReadsSizeElementTypeAndTheOffsetBehindTheBrace)
{
    // The offset counts bytes of the file, so the CR of each line end counts too; the expected
    // value comes from this same text and includes them.
    const std::string crlf = "#define pic_width 9\r\n#define pic_height 2\r\nstatic unsigned char pic_bits[] = {\r\n 0xff };\r\n";
    // The second p_width stands between the declaration and its brace. The width must stay 8; a
    // reader that went on collecting defines while it looked for the brace would give 99.
    const std::string braceLater = "#define p_width 8\n#define p_height 1\nstatic char p_bits[] =\n#define p_width 99\n  {0x01};\n";
    // The word short begins the identifier shortcut_xbm_bits. A plain search for it in the line
    // would make the array 16-bit; the declared type is char, so the row wants 1.
    const std::string shortcut = "#define shortcut_xbm_width 8\n#define shortcut_xbm_height 1\nstatic char shortcut_xbm_bits[] = {\n0x01};\n";
    // Here the first brace of the text is in the first define, so kBehindBrace would not fit. The
    // row starts its search at the found "a{b_bits" plus 8, the length of that identifier, which
    // leads to the brace behind the equals sign.
    const std::string braceName = "#define a{b_width 8\n#define a{b_height 1\nstatic char a{b_bits[] = { 0x01 };\n";
    // The first define has the prefix VERSION, so the line of VERSION_bits is wanted although
    // a_bits comes before it. The sizes still come from a_width and a_height, as there is no
    // VERSION_width.
    const std::string versionBits = "#define VERSION_MAJOR 1\n#define a_width 4\n#define a_height 4\nchar a_bits[] = {\nchar VERSION_bits[] = {\n";
    // b_bits stands in front of the size defines and has to be passed over. No array is called
    // q_bits either, so the choice falls to the first array behind the sizes, c_bits.
    const std::string arrayFirst = "#define q_x 1\nstatic char b_bits[] = {\n#define a_width 8\n#define a_height 1\nstatic char c_bits[] = {\n";
    // Neither array is named a_bits, so the first one behind the sizes is wanted. The two differ
    // in type: an isCharData of 0 says that b_bits was taken, and 1 would mean c_bits.
    const std::string otherName = "#define a_width 8\n#define a_height 1\nstatic short b_bits[] = {\n 0x01 };\nstatic char c_bits[] = {\n";
    // Values follow C: 0x10 is 16 and 010 is octal, thus 8. Where a name is defined twice the
    // later define counts, but just up to the array: widths 1 and then 7 give 7, while an a_height
    // of 9 behind the array leaves the height at 1. Rows without an offset, or with kAny, leave it
    // unchecked, so a row meant to prove which array was chosen must give one.
    const HeaderCase cases[] = {
        {"standard char layout", kStandard, FLT_SUCCESS, 9, 2, 1, kBehindBrace},
        {"unsigned short", "#define s_width 16\n#define s_height 1\nstatic unsigned short s_bits[] = {0x0001};\n",
         FLT_SUCCESS, 16, 1, 0, kAny},
        {"CR LF line ends", crlf, FLT_SUCCESS, 9, 2, 1, kBehindBrace},
        {"brace on a later line; define lines in between are not read", braceLater, FLT_SUCCESS, 8, 1, 1,
         kBehindBrace},
        {"several underscores: the prefix runs to the last one",
         "#define my_pic_width 3\n#define my_pic_height 4\nchar my_pic_bits[] = {\n", FLT_SUCCESS, 3, 4, 1, kAny},
        {"empty prefix: any line with _bits", "#define _width 5\n#define _height 6\nchar x_bits[] = {\n",
         FLT_SUCCESS, 5, 6, 1, kAny},
        {"hex, octal and signed values", "#define a_width 0x10\n#define a_height 010\nchar a_bits[]={\n",
         FLT_SUCCESS, 16, 8, 1, kAny},
        {"a sign in front of a positive size", "#define a_width +5\n#define a_height 3\nchar a_bits[]={\n", FLT_SUCCESS,
         5, 3, 1, kAny},
        // A literal that runs into letters is no C: refused, never read as its digits.
        {"trailing characters behind the number", "#define a_width 16abc\n#define a_height 1\nchar a_bits[]={\n",
         FLT_ERR_BAD_FORMAT},
        {"the last define in front of the bits line wins",
         "#define a_width 1\n#define a_height 1\n#define a_width 7\nchar a_bits[]={\n#define a_height 9\n",
         FLT_SUCCESS, 7, 1, 1, kAny},
        {"a define of another prefix sets the size when none names the array",
         "#define a_x 1\n#define other_width 7\n#define other_height 3\nchar a_bits[]={\n", FLT_SUCCESS, 7, 3, 1,
         kAny},
        {"hotspot defines and a comment change nothing",
         "/* comment */\n#define a_width 4\n#define a_height 2\n#define a_x_hot 1\n#define a_y_hot 1\n"
         "static unsigned char a_bits[] = {\n",
         FLT_SUCCESS, 4, 2, 1, kAny},
        {"tabs between the words", "#define\ta_width\t4\n#define a_height\t2\nstatic\tchar\ta_bits[]\t=\t{\n",
         FLT_SUCCESS, 4, 2, 1, kAny},
        {"an identifier holding short is char when declared char", shortcut, FLT_SUCCESS, 8, 1, 1,
         kBehindBrace},
        {"a brace inside the identifier is not the array's brace", braceName, FLT_SUCCESS, 8, 1, 1,
         behindBrace(braceName, braceName.find("a{b_bits") + 8)},

        {"empty file", "", FLT_ERR_BAD_TEXT},
        {"no define line with underscore and value", "#define width 3\n#define a_width\nchar a_bits[] = {\n",
         FLT_ERR_BAD_TEXT},
        {"the suffix is compared exactly", "#define a_WIDTH 4\n#define a_Height 4\nchar a_bits[] = {\n",
         FLT_ERR_BAD_FORMAT, 0, 0},
        {"the first define names the picture; its NAME_bits line is taken",
         versionBits, FLT_SUCCESS, 4, 4, 1, behindBrace(versionBits, versionBits.find("VERSION_bits"))},
        {"no NAME_bits line: the first array behind the size defines",
         "#define VERSION_MAJOR 1\n#define a_width 4\n#define a_height 4\nchar a_bits[] = {\n", FLT_SUCCESS, 4, 4, 1},
        {"the array's name differs from the defines'",
         otherName, FLT_SUCCESS, 8, 1, 0, kBehindBrace},
        {"an array in front of the size defines is not the picture's",
         arrayFirst, FLT_SUCCESS, 8, 1, 1, behindBrace(arrayFirst, arrayFirst.find("c_bits"))},
        {"no array declaration behind the size defines",
         "#define a_width 8\n#define a_height 1\nint b_bits[] = {\n", FLT_ERR_BAD_TEXT},
        {"a hotspot defined before the size names nothing",
         "#define a_x_hot 3\n#define a_y_hot 1\n#define a_width 8\n#define a_height 2\nstatic char a_bits[] = {\n",
         FLT_SUCCESS, 8, 2, 1},
        {"a negative width", "#define a_width -5\n#define a_height 200000000\nchar a_bits[]={\n", FLT_ERR_BAD_FORMAT},
        {"a negative height", "#define a_width 5\n#define a_height -3\nchar a_bits[]={\n", FLT_ERR_BAD_FORMAT},
        {"comments are passed over, also over lines and holding UTF-8",
         "/* \xC2\xA9 J\xC3\xB6rg\n#define a_width 99 */\n// #define a_height 99 \xF6\n#define a_width 8 // eight\n"
         "#define a_height /* two */ 2\nstatic char a_bits[] = { /* { */\n",
         FLT_SUCCESS, 8, 2, 1},
        {"a long comment line and runs of blank lines",
         "/*" + std::string(600, '*') + "*/\n#define a_width 8" + std::string(300, '\n') + "#define a_height 2\n" +
             std::string(280, ' ') + "\n\n" + std::string(260, ' ') + "static char a_bits[] = {\n",
         FLT_SUCCESS, 8, 2, 1},
        {"blanks behind a value up to the line end", "#define a_width 8" + std::string(300, ' ') +
             "\n#define a_height 2\nstatic char a_bits[] = {\n", FLT_SUCCESS, 8, 2, 1},
        {"a byte-order mark and a blank in '# define'",
         "\xEF\xBB\xBF# define a_width 8\n#  define a_height 2\nstatic char a_bits[] = {\n", FLT_SUCCESS, 8, 2, 1},
        {"a byte-order mark later in the text is refused",
         "#define a_width 8\n\xEF\xBB\xBF#define a_height 2\nstatic char a_bits[] = {\n", FLT_ERR_BAD_TEXT},
        {"a comment that never closes", "#define a_width 8\n#define a_height 2\n/* static char a_bits[] = {\n",
         FLT_ERR_BAD_TEXT},
        {"a control byte inside a comment", "/* \x01 */\n#define a_width 8\n#define a_height 2\nchar a_bits[] = {\n",
         FLT_ERR_BAD_TEXT},
        {"neither short nor char", "#define a_width 4\n#define a_height 4\nstatic int a_bits[] = {\n",
         FLT_ERR_BAD_FORMAT},
        {"zero width", "#define a_width 0\n#define a_height 4\nchar a_bits[] = {\n", FLT_ERR_BAD_FORMAT},
        {"a width that is no number", "#define a_width x\n#define a_height 4\nchar a_bits[] = {\n",
         FLT_ERR_BAD_FORMAT},
        {"a bits line but no brace", "#define a_width 4\n#define a_height 4\nchar a_bits[] =\n",
         FLT_ERR_BAD_TEXT},
        {"a byte above 0x7E in the header", "#define a_width 4\n#define a_height 4 \xe9\nchar a_bits[] = {\n",
         FLT_ERR_BAD_TEXT},
        {"a control byte on the brace line", "#define a_width 4\n#define a_height 4\nchar a_bits[] = {\x07\n",
         FLT_ERR_BAD_TEXT},
    };
    int index = 0;
    // index++ hands over the old value, so the numbering starts at 0 and each row has its own.
    for (const HeaderCase& c : cases) check(c, index++);
}

// Valid C whose picture is plain, read as it is meant: the size defines named after the array,
// identifiers matched whole, the picture behind the array left alone, a "//" comment that goes
// on over a line end; and the declarations of C that other readers take.
// A size beyond every integer (2^64 + 8, 2^32 + 8) is never read as what a wrapped sum leaves
// (8): it is read as the largest size, or refused.
TEST_F(HeaderReader, ASizeOfManyDigitsIsNeverReadWrapped)
{
    // The first three leave 8 when cut to 32 bits, for example 4294967304 - 4294967296 = 8, a size
    // that would look quite ordinary. The second goes through the hexadecimal digits, and the last
    // has 30 digits, far beyond 64 bits.
    const char* const sizes[] = {"18446744073709551624", "0x10000000000000008", "4294967304",
                                 "184467440737095516240000000008"};
    int index = 0;
    for (const char* size : sizes) {
        // Each size is tried once as the width and once as the height, with a plain 8 for the
        // other, so a limit that guards just one of the two is noticed.
        for (const bool isWidth : {true, false}) {
            const std::string text = std::string("#define a_width ") + (isWidth ? size : "8") +
                                     "\n#define a_height " + (isWidth ? "8" : size) +
                                     "\nstatic char a_bits[] = {\n";
            // The index runs on over both loops: four sizes in two places make digits0 to digits7.
            const HostFile file = open(text, "digits" + std::to_string(index++));
            XbmHeader header;
            // The field is copied out below before the result is looked at, so it must hold a
            // defined value even when the header is refused.
            std::memset(&header, 0, sizeof header);
            const ResultCode result = readXbmHeader(file, &header);
            const int32_t read = isWidth ? header.width : header.height;
            // A refusal passes without a further look. A success is held to INT32_MAX exactly; any
            // other number, 8 included, fails.
            if (result == FLT_SUCCESS) {
                EXPECT_EQ(read, INT32_MAX) << "have " << read << " from " << (isWidth ? "a_width " : "a_height ")
                                           << size << ", want 2147483647 or a refusal";
            }
        }
    }
}

TEST_F(HeaderReader, ReadsTheArraysOwnPictureAsCDoes)
{
    // border_width is the last width in front of the array. The array's own icon_width still
    // counts, so the width is 8 and not 1.
    const std::string border =
        "#define icon_width 8\n#define icon_height 2\n#define border_width 1\nstatic unsigned char icon_bits[] = {\n";
    // The first define names mask, so the second array is the picture, with 16 by 16. Taking the
    // first array, or the defines nearest to it, would give the cursor's 8 by 4.
    const std::string cursor =
        "#define mask_width 16\n#define mask_height 16\n#define cursor_width 8\n#define cursor_height 4\n"
        "static char cursor_bits[] = { 0x01 };\nstatic char mask_bits[] = {\n";
    // "box_bits" is also the tail of bigbox_bits. The row looks for it with a blank in front, so
    // that its expected offset belongs to the second array.
    const std::string bigbox =
        "#define box_width 8\n#define box_height 1\nstatic unsigned char bigbox_bits[] = { 0xff };\n"
        "static unsigned char box_bits[] = { 0x01 };\n";
    // The extern line names box_bits but has no brace. Going on from there to the next brace would
    // end in the array other, whose type is short; the wanted offset and the wanted char type both
    // rule that out.
    const std::string externFirst =
        "#define box_width 8\n#define box_height 1\nextern unsigned char box_bits[];\n"
        "static unsigned short other[] = { 0 };\nstatic unsigned char box_bits[] = {\n";
    // No identifier here ends in _bits, so the array is found by its declaration alone. The sizes
    // stop at that array: 8 by 1, not the 16 by 2 defined behind it.
    const std::string secondPicture =
        "#define a_width 8\n#define a_height 1\nstatic char first[] = { 0x01 };\n"
        "#define b_width 16\n#define b_height 2\nstatic char second[] = { 1, 2, 3, 4 };\n";
    // The first define points to VERSION, which has no array, so a_bits is found by its
    // declaration. Its name then selects a_width and a_height, though b's 16 and 2 are the last in
    // front of it.
    const std::string namedFallback =
        "#define VERSION_MAJOR 1\n#define a_width 8\n#define a_height 1\n#define b_width 16\n"
        "#define b_height 2\nstatic char a_bits[] = {\n";
    // Cut at its last underscore, a_y_hot would give the prefix a_y, for which there is no array,
    // and the search would fall back to other_bits. The row wants a_bits, named by the size
    // defines.
    const std::string hotspotsFirst =
        "#define a_y_hot 0\n#define a_x_hot 0\n#define a_width 8\n#define a_height 1\n"
        "static char other_bits[] = { 0x01 };\nstatic char a_bits[] = { 0xff };\n";
    // The doubled backslash is a single one in the text, right in front of the line end. The
    // comment therefore takes in the next line, and the height stays 1 instead of becoming 2.
    const std::string splicedComment =
        "#define a_width 8\n#define a_height 1\n// two rows once \\\n#define a_height 2\nstatic char a_bits[] = {\n";
    // Two blanks and a CR stand between the backslash and the LF here. The line is still joined to
    // the next, so the height is again 1.
    const std::string splicedCrLf =
        "#define a_width 8\r\n#define a_height 1\r\n// \\  \r\n#define a_height 2\r\nstatic char a_bits[] = {\r\n";
    // The line that holds logo_bits has no type of its own; the reader has to take char from the
    // line before it.
    const std::string typeBefore = "#define logo_width 8\n#define logo_height 1\nstatic unsigned char\nlogo_bits[] = {\n";
    // Something other than the equals sign follows the brackets here, and the array must still be
    // recognised.
    const std::string progmem =
        "#define logo_width 8\n#define logo_height 1\nconst uint8_t logo_bits[] PROGMEM = {\n";
    // The rows with one type name each fix the accepted words: char, uint8_t, u8, guint8, BYTE and
    // uint8 give 1, while short, uint16_t, u16, guint16 and WORD give 0. u8x and uint32_t are
    // refused as a bad format, not guessed from their beginnings. A new type name in the reader
    // needs its row here.
    const HeaderCase cases[] = {
        {"a size define of another prefix does not outvote the array's own", border, FLT_SUCCESS, 8, 2, 1,
         kBehindBrace},
        {"a cursor file with the mask's defines first: the mask's array has the mask's size", cursor,
         FLT_SUCCESS, 16, 16, 1, behindBrace(cursor, cursor.find("mask_bits"))},
        {"an identifier is matched whole, not inside a longer one", bigbox, FLT_SUCCESS, 8, 1, 1,
         behindBrace(bigbox, bigbox.find(" box_bits"))},
        {"a declaration without values is not the array", externFirst, FLT_SUCCESS, 8, 1, 1,
         behindBrace(externFirst, externFirst.find("static unsigned char box_bits"))},
        {"the array found by its declaration keeps the size in front of it", secondPicture, FLT_SUCCESS, 8, 1,
         1, kBehindBrace},
        {"the array found by its declaration takes the defines named after it", namedFallback, FLT_SUCCESS,
         8, 1, 1, kBehindBrace},
        {"hotspot defines first name nothing, also when another array comes first", hotspotsFirst,
         FLT_SUCCESS, 8, 1, 1, behindBrace(hotspotsFirst, hotspotsFirst.find("a_bits"))},
        {"a // comment ending in a backslash goes on over the line end", splicedComment, FLT_SUCCESS, 8, 1,
         1, kBehindBrace},
        {"the same with blanks behind the backslash and CR LF", splicedCrLf, FLT_SUCCESS, 8, 1, 1,
         kBehindBrace},
        {"a backslash inside a // comment splices nothing", "#define a_width 8\n// a \\ b\n#define a_height 2\n"
         "static char a_bits[] = {\n", FLT_SUCCESS, 8, 2, 1},

        {"the element type on the line before the identifier", typeBefore, FLT_SUCCESS, 8, 1, 1,
         kBehindBrace},
        {"a 16-bit type on the line before, a comment between", "#define a_width 16\n#define a_height 1\n"
         "static const unsigned short /* x */\n  a_bits[] = {\n", FLT_SUCCESS, 16, 1, 0},
        {"a line before that is no front of a declaration", "#define a_width 8\n#define a_height 1\nint x = 1;\n"
         "a_bits[] = {\n", FLT_ERR_BAD_FORMAT},
        {"Arduino: const uint8_t NAME_bits[] PROGMEM", progmem, FLT_SUCCESS, 8, 1, 1, kBehindBrace},
        {"u8", "#define a_width 8\n#define a_height 1\nstatic const u8 a_bits[] = {\n", FLT_SUCCESS, 8, 1, 1},
        {"guint8", "#define a_width 8\n#define a_height 1\nstatic const guint8 a_bits[] = {\n", FLT_SUCCESS, 8, 1, 1},
        {"BYTE", "#define a_width 8\n#define a_height 1\nstatic BYTE a_bits[] = {\n", FLT_SUCCESS, 8, 1, 1},
        {"uint8", "#define a_width 8\n#define a_height 1\nstatic uint8 a_bits[] = {\n", FLT_SUCCESS, 8, 1, 1},
        {"uint16_t", "#define a_width 8\n#define a_height 1\nstatic const uint16_t a_bits[] = {\n", FLT_SUCCESS, 8, 1, 0},
        {"u16", "#define a_width 8\n#define a_height 1\nstatic u16 a_bits[] = {\n", FLT_SUCCESS, 8, 1, 0},
        {"guint16", "#define a_width 8\n#define a_height 1\nstatic guint16 a_bits[] = {\n", FLT_SUCCESS, 8, 1, 0},
        {"WORD", "#define a_width 8\n#define a_height 1\nstatic WORD a_bits[] = {\n", FLT_SUCCESS, 8, 1, 0},
        {"a type name counts as a whole word only", "#define a_width 8\n#define a_height 1\nstatic u8x a_bits[] = {\n",
         FLT_ERR_BAD_FORMAT},
        {"a 32-bit type is neither", "#define a_width 8\n#define a_height 1\nstatic uint32_t a_bits[] = {\n",
         FLT_ERR_BAD_FORMAT},
        {"form feed and vertical tab are blanks", "\f#define\va_width 8\f\n#define a_height 1\v\n\f"
         "static\fchar a_bits[] = {\n", FLT_SUCCESS, 8, 1, 1},
        {"a size in parentheses", "#define a_width (8)\n#define a_height ( 0x2 )\nstatic char a_bits[] = {\n",
         FLT_SUCCESS, 8, 2, 1},
        {"DEL is no text", "#define a_width 8\n#define a_height 1\x7f\nstatic char a_bits[] = {\n", FLT_ERR_BAD_TEXT},
    };
    int index = 0;
    for (const HeaderCase& c : cases) check(c, index++);
}

// Walks through the kernel calls that a reading makes and lets them fail one by one. The wanted
// result tells which kind of call failed: seek, read or allocation.
TEST_F(HeaderReader, ReportsKernelFailuresAndReleasesTheName)
{
    const HostFile file = open(kStandard);
    // Left without a value, so the null name expected after the failures below must have been
    // written by the reader itself.
    XbmHeader header;

    // No fault is armed here; the missing output alone is the reason for the refusal.
    EXPECT_EQ(readXbmHeader(file, nullptr), FLT_ERR_BAD_TEXT);

    // The position has to be asked for before anything is read, since afterwards it could no
    // longer be restored. The count of zero reads below fixes that order.
    hkArmFault(HK_SEEK, HK_FAULT_FAIL, 1);  // the entry position query
    EXPECT_EQ(readXbmHeader(file, &header), FLT_ERR_SEEK);
    EXPECT_EQ(hkCallCount(HK_READ), 0u) << "read on without a position to restore";

    hkArmFault(HK_SEEK, HK_FAULT_FAIL, 2);  // the seek to the start
    EXPECT_EQ(readXbmHeader(file, &header), FLT_ERR_SEEK);

    // The first read succeeds and the second fails, so the reader has to give up halfway. This
    // needs a reader that calls read at least twice for this short text; with a single read the
    // fault would not be met.
    hkArmFault(HK_READ, HK_FAULT_FAIL, 2);
    EXPECT_EQ(readXbmHeader(file, &header), FLT_ERR_READ);
    EXPECT_EQ(header.name, nullptr);

    // The table of macros, the first macro, the name, the second macro: each failing in turn
    // releases the others.
    for (uint32_t nth = 1; nth <= 4; ++nth) {
        // Starts each round with the counts and the armed fault of the round before cleared. The
        // file was opened before the loop and stays readable across the reset.
        hkReset();
        hkArmFault(HK_ALLOC, HK_FAULT_FAIL, nth);
        EXPECT_EQ(readXbmHeader(file, &header), FLT_ERR_NO_MEMORY) << "allocation " << nth;
        EXPECT_EQ(header.name, nullptr);
        // Nothing may be left over whichever allocation failed. With the fourth, for example, the
        // table, the first macro and the name already exist and must all be released.
        EXPECT_EQ(hkLiveAllocationCount(), 0u) << "allocation " << nth;
    }

    // The round without a fault starts from fresh counts, so the numbers below belong to this one
    // reading.
    hkReset();
    EXPECT_EQ(readXbmHeader(file, &header), FLT_SUCCESS);
    // Ties the loop above to the reader: four allocations in a full reading mean that rounds 1 to
    // 4 cover them all. If the reader comes to allocate more, this line fails, and the bound of
    // the loop has to grow with it.
    EXPECT_EQ(hkCallCount(HK_ALLOC), 4u);
    EXPECT_EQ(hkCallCount(HK_FREE), 4u);
}

// What xbmtool info shows beyond fltInfo's record comes from the same reading as the load's: the
// identifier of the array read, its value width and the hotspot in front of it.
TEST_F(HeaderReader, TheToolsFactsAreTheReadersOwn)
{
    // identifier is the array's name without _bits, and empty for a refused header. xHot and yHot
    // count just when hasHotspot is true; in the other rows they are not compared, whatever they
    // hold.
    struct FactsCase {
        const char* name;
        std::string text;
        const char* identifier;
        int valueBits;  // 0: the header is refused
        bool hasHotspot;
        long xHot, yHot;
    };
    // A hotspot needs both of its defines, each with a value that can be worked out, in force at
    // the array: (3 + 1) gives 4, while XH, an #undef or a place behind the array leaves none.
    // Where two pictures have hotspots, the one named after the array read is wanted: c's 2, 0 and
    // not m's 7, 0. Branches not taken count for nothing, so of the 9 and the 2 under #if 0 and
    // #else the 2 remains.
    const FactsCase cases[] = {
        {"the standard layout with a hotspot",
         "#define pic_width 3\n#define pic_height 2\n#define pic_x_hot 1\n#define pic_y_hot 0\n"
         "static unsigned char pic_bits[] = { 0x01, 0x02 };\n", "pic", 8, true, 1, 0},
        {"an identifier holding short is 8-bit when declared char",
         "#define shortcut_width 8\n#define shortcut_height 1\nstatic char shortcut_bits[] = {0x01};\n", "shortcut",
         8, false, 0, 0},
        {"a comment naming the array and short",
         "/* pic_bits are short */\n#define pic_width 8\n#define pic_height 1\nstatic char pic_bits[] = {0x01};\n",
         "pic", 8, false, 0, 0},
        {"lone CR line ends", "#define p_width 16\r#define p_height 1\r#define p_x_hot 2\r#define p_y_hot 3\r"
         "static short p_bits[] = {0x0001};\r", "p", 16, true, 2, 3},
        {"a define inside a comment over lines",
         "/*\n#define old_width 4\n#define old_x_hot 9\n*/\n#define a_width 8\n#define a_height 1\n"
         "#define a_x_hot 1\n#define a_y_hot 1\nstatic char a_bits[] = {0x01};\n", "a", 8, true, 1, 1},
        {"hotspot defines first", "#define c_x_hot 4\n#define c_y_hot 5\n#define c_width 8\n#define c_height 8\n"
         "static unsigned char c_bits[] = {\n", "c", 8, true, 4, 5},
        {"the array's own hotspot wins over another picture's",
         "#define m_width 8\n#define m_height 1\n#define m_x_hot 7\n#define m_y_hot 0\n#define c_width 8\n"
         "#define c_height 1\n#define c_x_hot 2\n#define c_y_hot 0\nstatic char c_bits[] = {0x01};\n",
         "c", 8, true, 2, 0},
        {"one hotspot define is no hotspot", "#define a_width 8\n#define a_height 1\n#define a_x_hot 1\n"
         "static char a_bits[] = {0x01};\n", "a", 8, false, 1, 0},
        {"hotspot defines behind the array count for nothing",
         "#define a_width 8\n#define a_height 1\nstatic char a_bits[] = {0x01};\n#define a_x_hot 1\n#define a_y_hot 1\n",
         "a", 8, false, 0, 0},
        {"the array found by its declaration names the picture",
         "#define pic_width 8\n#define pic_height 1\nstatic unsigned short other_bits[] = {0x01};\n", "other", 16,
         false, 0, 0},
        {"an Arduino array", "#define logo_width 8\n#define logo_height 1\nconst uint8_t logo_bits[] PROGMEM = {0x01};\n",
         "logo", 8, false, 0, 0},
        {"a refused header", "#define a_width 8\n#define a_height 1\nstatic int a_bits[] = {0};\n", "", 0, false, 0, 0},
        {"a hotspot as an expression is evaluated",
         "#define p_width 8\n#define p_height 8\n#define p_x_hot (3 + 1)\n#define p_y_hot 3\n"
         "static char p_bits[] = {0x01};\n", "p", 8, true, 4, 3},
        {"a hotspot that is no expression is none, as the load reads none",
         "#define p_width 8\n#define p_height 8\n#define p_x_hot XH\n#define p_y_hot 3\n"
         "static char p_bits[] = {0x01};\n", "p", 8, false, 0, 0},
        {"a hotspot under a condition", "#define a_width 8\n#define a_height 1\n#if 0\n#define a_x_hot 9\n"
         "#else\n#define a_x_hot 2\n#endif\n#define a_y_hot 1\nstatic char a_bits[] = {0x01};\n",
         "a", 8, true, 2, 1},
        {"a hotspot define undefined in front of the array is none",
         "#define a_width 8\n#define a_height 1\n#define a_x_hot 4\n#define a_y_hot 3\n#undef a_x_hot\n"
         "static char a_bits[] = {0x01};\n", "a", 8, false, 0, 3},
    };
    int index = 0;
    for (const FactsCase& c : cases) {
        const HostFile file = open(c.text, "facts" + std::to_string(index++));
        // As in check, the reading starts away from the beginning, so that a position which is
        // merely rewound shows up.
        hostSeek(file, 2, HOST_SEEK_START);
        // This reader returns its facts by value and no result code; a refusal shows as valueBits
        // 0 with an empty identifier.
        const XbmHeaderText have = readXbmHeaderText(file);
        EXPECT_EQ(positionOf(file), 2) << c.name << ": position not restored";
        EXPECT_EQ(have.identifier, c.identifier) << c.name;
        EXPECT_EQ(have.valueBits, c.valueBits) << c.name;
        EXPECT_EQ(have.hasHotspot, c.hasHotspot) << c.name;
        // Reads the expectation and not the result, so a hotspot reported by mistake fails once,
        // on the flag above, without two more messages about its numbers.
        if (c.hasHotspot) {
            EXPECT_EQ(have.xHot, c.xHot) << c.name;
            EXPECT_EQ(have.yHot, c.yHot) << c.name;
        }
        hostClose(file);
    }
    // Counted once behind all rows: a leak is noticed here, but the row that caused it is not
    // named.
    EXPECT_EQ(hkLiveAllocationCount(), 0u);
}

}  // namespace

namespace {

// A header of the picture "p" in front of the array, whatever defines come first; the array
// holds the pixels of every size of the table (at most 64 bytes), so that only a refusal of the
// header has words.
std::string pictureAfter(const std::string& front)
{
    // The largest picture of the rows is 24 by 12: 3 bytes a row times 12 rows make 36, which the
    // 64 values cover. A row with a larger picture needs more values here.
    std::string values;
    for (int i = 0; i < 64; ++i) values += " 0x01,";
    // front stays at the very beginning, so a line number in an expected diagnosis can be counted
    // within front alone.
    return front + "static unsigned char p_bits[] = {\n" + values + " };\n";
}

std::string manyDefines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += "#define M" + std::to_string(i) + " " + std::to_string(i) + "\n";
    return text;
}

std::string nested(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i) text += "#if 1\n";
    text += "#define p_width 8\n#define p_height 1\n";
    for (int i = 0; i < depth; ++i) text += "#endif\n";
    return text;
}

// For a refused text, width and height are only placeholders, given as 0 and not compared.
struct CCase {
    const char* name;
    std::string text;
    ResultCode result;
    int32_t width;
    int32_t height;
    const char* words;  // the diagnosis; "" when the text is read
};

}  // namespace

// The size defines as a C compiler reads them: integer constant expressions over the file's own
// macros, conditionals, the limits of the table and of the nesting; every refusal names what
// ended the reading.
TEST_F(HeaderReader, ReadsTheDefinesAsACompilerDoesOrRefusesNamingTheConstruct)
{
    // Worked values: 2 + 3 * 4 is 14, and 1 << 2 + 1 is 1 << 3, thus 8, as + binds tighter than
    // the shift. Macros are expanded as they stand at the array: p_width names N while N is 4, but
    // N is 16 by then, so the width is 16. An #undef frees its place: 254 macros less M0 plus
    // three more are 256 again. An undefined size falls back to the last one of another name, as
    // q_width 4 shows, and is refused if there is none.
    const CCase cases[] = {
        {"a product in parentheses", pictureAfter("#define p_width 8\n#define p_height (8 * 2)\n"),
         FLT_SUCCESS, 8, 16, ""},
        {"a sum and a product", pictureAfter("#define p_width (8+8)\n#define p_height (2*8)\n"),
         FLT_SUCCESS, 16, 16, ""},
        {"a shift without parentheses", pictureAfter("#define p_width 8<<1\n#define p_height 1\n"),
         FLT_SUCCESS, 16, 1, ""},
        {"precedence", pictureAfter("#define p_width 2 + 3 * 4\n#define p_height 1 << 2 + 1\n"),
         FLT_SUCCESS, 14, 8, ""},
        {"another macro of the file",
         pictureAfter("#define COLS 24\n#define ROWS (COLS / 2)\n#define p_width COLS\n#define p_height ROWS\n"),
         FLT_SUCCESS, 24, 12, ""},
        {"the macro as it stands at the array",
         pictureAfter("#define N 4\n#define p_width N\n#define p_height 1\n#undef N\n#define N 16\n"),
         FLT_SUCCESS, 16, 1, ""},
        {"binary, suffixes", pictureAfter("#define p_width 0b1000u\n#define p_height 2UL\n"), FLT_SUCCESS,
         8, 2, ""},
        {"a size define undefined and defined again",
         pictureAfter("#define p_width 8\n#define p_height 2\n#undef p_height\n#define p_height 1\n"),
         FLT_SUCCESS, 8, 1, ""},
        {"the array's size define undefined leaves the last of another name",
         pictureAfter("#define p_width 8\n#define p_height 1\n#define q_width 4\n#undef p_width\n"),
         FLT_SUCCESS, 4, 1, ""},
        {"#ifndef of a name the file does not define takes the first branch",
         pictureAfter("#ifndef X\n#define p_width 8\n#define p_height 2\n#else\n#define p_width 4\n"
                      "#define p_height 4\n#endif\n"),
         FLT_SUCCESS, 8, 2, ""},
        {"compilers' predefined names are undefined",
         pictureAfter("#if defined(__GNUC__) || _WIN32\n#define p_width 4\n#else\n#define p_width 8\n#endif\n"
                      "#define p_height 1\n"),
         FLT_SUCCESS, 8, 1, ""},
        {"#elif chains and nesting",
         pictureAfter("#define V 2\n#if V == 1\n#define p_width 1\n#elif V == 2\n#if 0\n#define p_width 3\n"
                      "#else\n#define p_width 5\n#endif\n#elif 1\n#define p_width 7\n#endif\n#define p_height 1\n"),
         FLT_SUCCESS, 5, 1, ""},
        {"an old array under #if 0, the current one under #else",
         "#define p_width 8\n#define p_height 1\n#if 0\nstatic char p_bits[] = { 0x01 };\n#else\n"
         "static short p_bits[] = { 0x0002 };\n#endif\n",
         FLT_SUCCESS, 8, 1, ""},
        {"256 macros", pictureAfter(manyDefines(254) + "#define p_width 8\n#define p_height 1\n"), FLT_SUCCESS,
         8, 1, ""},
        {"a macro undefined makes room",
         pictureAfter(manyDefines(254) + "#undef M0\n#define p_width 8\n#define p_height 1\n#define p_x_hot 0\n"),
         FLT_SUCCESS, 8, 1, ""},
        {"32 conditionals deep", pictureAfter(nested(32)), FLT_SUCCESS, 8, 1, ""},
        {"a macro over several lines",
         pictureAfter("#define SQ(x) \\\n  ((x) * \\\n  (x))\n#define p_width 8\n#define p_height 1\n"), FLT_SUCCESS,
         8, 1, ""},
        {"UTF-8 in strings before and between the defines",
         pictureAfter("const char *title = \"Temp\xC3\xA9rature\";\n#define p_width 8\n"
                      "static const char *who = \"\xC2\xA9 J\xF6rg\";\n#define p_height 1\n"),
         FLT_SUCCESS, 8, 1, ""},

        {"a size define undefined in front of the array",
         pictureAfter("#define p_width 8\n#define p_height 2\n#undef p_height\n"), FLT_ERR_BAD_FORMAT, 0,
         0, "the height is not defined in front of the array"},
        {"a name the file does not define",
         pictureAfter("#define p_width 8\n#define p_height ROWS\n"), FLT_ERR_BAD_FORMAT, 0, 0,
         "the height is an expression that names ROWS"},
        {"a function-like macro", pictureAfter("#define SQ(x) ((x)*(x))\n#define p_width SQ(4)\n#define p_height 1\n"),
         FLT_ERR_BAD_FORMAT, 0, 0, "the width is an expression that uses the function-like macro SQ"},
        {"a literal of no base", pictureAfter("#define p_width 0x4g\n#define p_height 1\n"),
         FLT_ERR_BAD_FORMAT, 0, 0, "the width holds 0x4g, which is not a C literal"},
        {"division by zero", pictureAfter("#define p_width 8 / 0\n#define p_height 1\n"),
         FLT_ERR_BAD_FORMAT, 0, 0, "the width is an expression that divides by zero"},
        {"257 macros", pictureAfter(manyDefines(255) + "#define p_width 8\n#define p_height 1\n"),
         FLT_ERR_BAD_FORMAT, 0, 0, "more than 256 macros: p_height on line 257"},
        {"33 conditionals deep", pictureAfter(nested(33)), FLT_ERR_BAD_FORMAT, 0, 0,
         "conditionals nested deeper than 32 on line 33"},
        {"#endif without #if", pictureAfter("#define p_width 8\n#define p_height 1\n\n#endif\n"),
         FLT_ERR_BAD_FORMAT, 0, 0, "#endif without #if on line 4"},
        {"#else behind #else", pictureAfter("#if 1\n#else\n#else\n#endif\n#define p_width 8\n#define p_height 1\n"),
         FLT_ERR_BAD_FORMAT, 0, 0, "#else behind #else on line 3"},
        {"#ifdef without a name", pictureAfter("#define p_width 8\n#define p_height 1\n#ifdef\n#endif\n"),
         FLT_ERR_BAD_FORMAT, 0, 0, "#ifdef without a name on line 3"},
        {"#undef without a name", pictureAfter("#define p_width 8\n#define p_height 1\n#undef\n"),
         FLT_ERR_BAD_FORMAT, 0, 0, "#undef without a name on line 3"},
        {"a directive joined to a skipped line by its backslash",
         pictureAfter("#define p_width 8\n#define p_height 2\n#if 0\n#define X \\\n#else\n#define p_height 1\n"
                      "#endif\n"),
         FLT_ERR_BAD_FORMAT, 0, 0, "#else joined to the line before by its backslash on line 5"},
        {"a define joined to a define by its backslash",
         pictureAfter("#define p_width 8\n#define p_height 2\n#define FOO 1 \\ \n  #define p_height 1\n"),
         FLT_ERR_BAD_FORMAT, 0, 0, "#define joined to the line before by its backslash on line 4"},
        {"a directive between the declaration and its brace",
         "#define p_width 8\n#define p_height 1\nstatic char p_bits[] =\n#if 0\n{ 0xff };\n#else\n{ 0x01 };\n#endif\n",
         FLT_ERR_BAD_FORMAT, 0, 0, "#if inside the array"},
        {"a condition that is no expression", pictureAfter("#if 1 +\n#endif\n#define p_width 8\n#define p_height 1\n"),
         FLT_ERR_BAD_FORMAT, 0, 0, "the condition is not an integer constant expression at + on line 1"},
    };
    int index = 0;
    for (const CCase& c : cases) {
        const HostFile file = open(c.text, "c" + std::to_string(index++));
        // Not filled beforehand, so its sizes may be looked at just after a success.
        XbmHeader header;
        EXPECT_EQ(readXbmHeader(file, &header), c.result) << c.name;
        if (c.result == FLT_SUCCESS) {
            EXPECT_EQ(header.width, c.width) << c.name;
            EXPECT_EQ(header.height, c.height) << c.name;
        }
        // Holds the longest expected sentence with room to spare; a diagnosis cut off at the end
        // would fail the comparison.
        char words[200];
        // Called for the texts that were read as well, on the same open file. There it has to
        // write an empty string, since the buffer has no value of its own.
        diagnoseXbmText(file, words, sizeof words);
        // Compares the whole text, so wording, macro names and line numbers are all fixed by the
        // table; a changed message has to be changed there too.
        EXPECT_STREQ(words, c.words) << c.name;
        // Checked inside the loop, after both the reading and the diagnosis, so a leak in either
        // is reported with the row that caused it.
        EXPECT_EQ(hkLiveAllocationCount(), 0u) << c.name;
    }
}
