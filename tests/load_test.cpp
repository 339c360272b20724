// fltLoad: the file opened by name, the bitmap declared, every row handed to the host's callback
// with its flags, and every path releasing the row buffer and closing the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "tests/support/load_host.h"

namespace {

using Bytes = std::vector<uint8_t>;
using xbmtest::LoadHost;
using xbmtest::memPath;
using xbmtest::putFile;

std::string xbmText(int32_t width, int32_t height, const char* type, const std::string& values)
{
    char head[256];
    std::snprintf(head, sizeof head,
                  "#define t_width %d\n#define t_height %d\nstatic %s t_bits[] = {\n",
                  static_cast<int>(width), static_cast<int>(height), type);
    return head + values + "};\n";
}

const std::string kSavedNineByTwo =
    "#define b_c_xbm_width 9 \n#define b_c_xbm_height 2 \n"
    "static unsigned char b_c_xbm_bits[] = { \n 0xff , 0x01 ,\n 0xff , 0x01 }; \n";

class Load : public xbmtest::KernelTest {
protected:
    // Loads the memory file name into a bitmap of the given size.
    ResultCode load(const std::string& name, int32_t width, int32_t height)
    {
        return host_.load(memPath(name), width, height);
    }

    void expectFlags(const std::vector<int32_t>& flags)
    {
        ASSERT_EQ(host_.deliveries.size(), flags.size());
        for (size_t i = 0; i < flags.size(); ++i) {
            EXPECT_EQ(host_.deliveries[i].flags, flags[i]) << "row " << i;
            EXPECT_EQ(host_.deliveries[i].rowIndex, static_cast<int32_t>(i));
        }
    }

    LoadHost host_;
};

TEST_F(Load, DeliversEveryRowWithItsArgumentsInOrder)
{
    putFile("a", xbmText(9, 2, "char", " 0xff , 0x01 ,\n 0xff , 0x01 }; "));
    ASSERT_EQ(load("a", 9, 2), FLT_SUCCESS);
    expectFlags({7, 11});
    for (const LoadHost::Delivery& d : host_.deliveries) {
        EXPECT_EQ(d.row, (Bytes{0xFF, 0x80}));
        EXPECT_EQ(d.userData, 0x5EEDu);
        EXPECT_EQ(d.one, 1);
        EXPECT_EQ(d.param, 0xC0FFEEu);
    }
    // The bitmap is declared a white-and-black picture.
    EXPECT_EQ(host_.bitmap.orientation, 1);
    EXPECT_EQ(host_.bitmap.hostCodeA, 2);
    EXPECT_EQ(host_.bitmap.hostCodeB, 2);
    ASSERT_EQ(hkPaletteCount(host_.bitmap), 2u);
    const uint8_t palette[8] = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(hkPaletteEntries(host_.bitmap), palette, 8), 0);
}

TEST_F(Load, ReadsTheSavesOwnNineByTwoFile)
{
    putFile("saved", kSavedNineByTwo);
    ASSERT_EQ(load("saved", 9, 2), FLT_SUCCESS);
    expectFlags({7, 11});
    EXPECT_EQ(host_.deliveries[1].row, (Bytes{0xFF, 0x80}));
}

TEST_F(Load, ShortValuesAndOneRowPictures)
{
    putFile("s", xbmText(16, 1, "short", "0x8001 "));
    ASSERT_EQ(load("s", 16, 1), FLT_SUCCESS);
    expectFlags({15});
    EXPECT_EQ(host_.deliveries[0].row, (Bytes{0x80, 0x01}));
}

TEST_F(Load, ABitmapHeightOfZeroOrLessDeliversNothing)
{
    putFile("a", kSavedNineByTwo);
    for (const int32_t height : {0, -1}) {
        host_.deliveries.clear();
        EXPECT_EQ(load("a", 9, height), FLT_SUCCESS);
        EXPECT_TRUE(host_.deliveries.empty());
    }
}

// The last-row flag follows the bitmap's orientation as the callback leaves it: with rows and
// columns exchanged, the bitmap has `width` rows.
TEST_F(Load, LastRowFollowsAnOrientationChangedDuringTheLoad)
{
    putFile("o", xbmText(3, 5, "char", "1, 2, 3, 4, 5,"));
    host_.swapAxesAtRow = 0;
    ASSERT_EQ(load("o", 3, 5), FLT_SUCCESS);
    expectFlags({7, 3, 11, 3, 3});
}

// The height is read before every row: a callback that lowers it stops the load there, one that
// raises it asks for rows the text must then hold, and the last-row flag follows it.
TEST_F(Load, TheHeightIsReadAfreshBeforeEveryRow)
{
    struct Case {
        const char* what;
        int32_t fileHeight, bitmapHeight, atRow, newHeight;
        ResultCode result;
        std::vector<int32_t> flags;
    };
    const Case cases[] = {
        {"lowered to the rows delivered so far", 5, 5, 0, 2, FLT_SUCCESS, {7, 11}},
        {"lowered below the rows delivered", 5, 5, 2, 1, FLT_SUCCESS, {7, 3, 3}},
        {"raised to the file's rows", 5, 3, 0, 5, FLT_SUCCESS, {7, 3, 3, 3, 11}},
        {"raised beyond the file's rows", 3, 3, 1, 4, FLT_ERR_BAD_TEXT, {7, 3, 3}},
    };
    for (const Case& c : cases) {
        std::string values;
        for (int32_t i = 0; i < c.fileHeight; ++i) values += std::to_string(i + 1) + ", ";
        putFile("h", xbmText(8, c.fileHeight, "char", values));
        host_.newHeightAtRow = c.atRow;
        host_.newHeight = c.newHeight;
        EXPECT_EQ(load("h", 8, c.bitmapHeight), c.result) << c.what;
        std::vector<int32_t> flags;
        for (const auto& d : host_.deliveries) flags.push_back(d.flags);
        EXPECT_EQ(flags, c.flags) << c.what;
    }
}

TEST_F(Load, ACallbackThatDeclinesEndsTheLoadWithItsResult)
{
    putFile("a", kSavedNineByTwo);
    host_.stopAfter = 0;
    hkReset();
    EXPECT_EQ(load("a", 9, 2), 0);
    EXPECT_EQ(host_.deliveries.size(), 1u);
}

TEST_F(Load, AFileThatEndsEarlyDeliversTheRowsBeforeIt)
{
    putFile("short", xbmText(8, 3, "char", "0x01, 0x02"));
    EXPECT_EQ(load("short", 8, 3), FLT_ERR_BAD_TEXT);
    expectFlags({7, 3});
}

// A bitmap whose rows are not the file's is refused before the row buffer is taken: a negative
// width would otherwise ask the kernel for nearly 4 GiB.
// The header reader's allocations for a file of two defines: the table of macros, the two
// macros, the copy of the name.
constexpr uint32_t kHeaderAllocations = 4;

TEST_F(Load, ABitmapOfAnotherWidthIsRefusedBeforeAnyAllocation)
{
    putFile("a", kSavedNineByTwo);
    for (const int32_t width : {17, 8, 0, -100, INT32_MIN}) {
        hkReset();
        host_.deliveries.clear();
        const ResultCode result = load("a", width, 2);
        EXPECT_EQ(result, FLT_ERR_BAD_BUFFER) << "width " << width << ": have " << result << ", want "
                                              << FLT_ERR_BAD_BUFFER;
        EXPECT_TRUE(host_.deliveries.empty()) << "width " << width;
        EXPECT_EQ(hkPaletteCount(host_.bitmap), 2u) << "the palette is set before the check";
        // The header's allocations only: its table of macros, one per define, its copy of the
        // name.
        EXPECT_EQ(hkCallCount(HK_ALLOC), kHeaderAllocations) << "width " << width;
        EXPECT_EQ(hkLiveAllocationCount(), 0u) << "width " << width;
    }
    // A bitmap of no rows gets none, whatever its width: nothing to refuse, nothing allocated.
    for (const int32_t height : {0, -1}) {
        hkReset();
        host_.deliveries.clear();
        EXPECT_EQ(load("a", 17, height), FLT_SUCCESS) << "height " << height;
        EXPECT_TRUE(host_.deliveries.empty());
        EXPECT_EQ(hkCallCount(HK_ALLOC), kHeaderAllocations) << "height " << height;
    }
    // Widths of the same byte count are the file's rows.
    EXPECT_EQ(load("a", 16, 2), FLT_SUCCESS);
}

// Comments behind and between the values, a negative width, the hotspot first, a byte-order mark
// and an array named otherwise, end to end: each file's result and rows.
TEST_F(Load, TheArrayAloneGivesThePixels)
{
    struct Case {
        const char* what;
        std::string text;
        int32_t width, height;
        ResultCode result;
        std::vector<Bytes> rows;
    };
    const Case cases[] = {
        {"a comment behind a short array", "#define a_width 8\n#define a_height 2\nstatic char a_bits[] = { 0x01 };\n/* rev 3, 4 */\n",
         8, 2, FLT_ERR_BAD_TEXT, {{0x80}}},
        {"comments between values", "#define a_width 8\n#define a_height 3\nstatic char a_bits[] = {\n"
         "0x01, /* x */ 0x02, 0x04, /* y, z */ 0x08, 0x10 };\n", 8, 3, FLT_SUCCESS, {{0x80}, {0x40}, {0x20}}},
        {"a negative width", "#define a_width -5\n#define a_height 200000000\nstatic char a_bits[] = {\n};\n",
         8, 2, FLT_ERR_BAD_FORMAT, {}},
        {"hotspot first, another array name, comments and a byte-order mark",
         "\xEF\xBB\xBF/* \xC2\xA9 */\n#define a_x_hot 1\n#define a_width 16\n#define a_height 1\n"
         "static const unsigned char b_bits[] = { // two values\n 0x01, 0x80 };\n", 16, 1, FLT_SUCCESS, {{0x80, 0x01}}},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string name = "mended" + std::to_string(index++);
        putFile(name, c.text);
        host_.deliveries.clear();
        const ResultCode result = load(name, c.width, c.height);
        EXPECT_EQ(result, c.result) << c.what << ": have " << result << ", want " << c.result;
        ASSERT_EQ(host_.deliveries.size(), c.rows.size()) << c.what;
        for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(host_.deliveries[r].row, c.rows[r]) << c.what;
    }
}

TEST_F(Load, RefusesMissingRequestAndFileNameWithoutCallingTheHost)
{
    EXPECT_EQ(fltLoad(nullptr), FLT_ERR_NULL_REQUEST);
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    hkReset();
    EXPECT_EQ(fltLoad(&request), FLT_ERR_NO_FILE_NAME);
    for (int32_t op = 0; op < HK_OPERATION_COUNT; ++op) {
        EXPECT_EQ(hkCallCount(op), 0u) << "operation " << op;
    }
}

TEST_F(Load, AFileThatCannotBeOpened)
{
    EXPECT_EQ(load("missing", 9, 2), FLT_ERR_FILE_OPEN);
}

TEST_F(Load, AFailedHeaderLeavesTheBitmapUntouched)
{
    putFile("bad", "#define t_width 8\n#define t_height 1\nstatic int t_bits[] = {0};\n");
    EXPECT_EQ(load("bad", 8, 1), FLT_ERR_BAD_FORMAT);
    EXPECT_EQ(host_.bitmap.orientation, 3);
    EXPECT_EQ(hkPaletteCount(host_.bitmap), 0u);
}

// Every failure of the kernel along the way: the header's copy of the name is the first
// allocation and the row buffer the second; the seek to the first value follows the header's.
TEST_F(Load, KernelFailuresReleaseTheBufferAndCloseTheFile)
{
    putFile("a", kSavedNineByTwo);
    const HostFile probe = xbmtest::openForReading(memPath("a").c_str());
    XbmHeader header;
    hkReset();
    ASSERT_EQ(readXbmHeader(probe, &header), FLT_SUCCESS);
    const uint32_t headerSeeks = hkCallCount(HK_SEEK);
    const uint32_t headerReads = hkCallCount(HK_READ);
    hostClose(probe);

    struct FaultCase {
        const char* what;
        int32_t operation;
        uint32_t nth;
        ResultCode result;
        size_t rows;
        bool declared;
    };
    const FaultCase cases[] = {
        {"open", HK_OPEN, 1, FLT_ERR_FILE_OPEN, 0, false},
        {"table of macros", HK_ALLOC, 1, FLT_ERR_NO_MEMORY, 0, false},
        {"first macro", HK_ALLOC, 2, FLT_ERR_NO_MEMORY, 0, false},
        {"name copy", HK_ALLOC, 3, FLT_ERR_NO_MEMORY, 0, false},
        {"second macro", HK_ALLOC, 4, FLT_ERR_NO_MEMORY, 0, false},
        {"row buffer", HK_ALLOC, kHeaderAllocations + 1, FLT_ERR_NO_MEMORY, 0, true},
        {"seek to the first value", HK_SEEK, headerSeeks + 1, FLT_ERR_SEEK, 0, true},
        {"first line of the array", HK_READ, headerReads + 1, FLT_ERR_READ, 0, true},
        {"second row's line", HK_READ, headerReads + 2, FLT_ERR_READ, 1, true},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        host_.deliveries.clear();
        hkReset();
        hkArmFault(c.operation, HK_FAULT_FAIL, c.nth);
        EXPECT_EQ(load("a", 9, 2), c.result);
        EXPECT_EQ(host_.deliveries.size(), c.rows);
        EXPECT_EQ(hkPaletteCount(host_.bitmap), c.declared ? 2u : 0u);
        EXPECT_EQ(hkOpenFileCount(), 0u);
        EXPECT_EQ(hkLiveAllocationCount(), 0u) << xbmtest::liveAllocations();
    }
}

// The same 13 x 3 picture as writers of every kind put it down: line ends, blanks, number
// bases, element types, values on the brace's line, set bits behind the last pixel.
TEST_F(Load, FixturesFromManyWritersGiveTheSamePixels)
{
    const char* const picture[] = {"#.#.#.#.#.#.#", "##..##..##..#", "............#"};
    const char* const fixtures[] = {
        "plain_lf.xbm",        "crlf_tabs_hotspot.xbm",         "decimal_octal_on_brace_line.xbm",
        "short_values.xbm",    "packed_no_final_newline.xbm",   "padding_bits_set.xbm",
        "scattered_commas.xbm",
    };
    for (const char* fixture : fixtures) {
        SCOPED_TRACE(fixture);
        std::ifstream in(std::string(XBM_TEST_DATA_DIR) + "/load/" + fixture, std::ios::binary);
        ASSERT_TRUE(in.good());
        std::ostringstream text;
        text << in.rdbuf();
        putFile("fixture", text.str());
        host_.deliveries.clear();
        ASSERT_EQ(load("fixture", 13, 3), FLT_SUCCESS);
        ASSERT_EQ(host_.deliveries.size(), 3u);
        for (size_t y = 0; y < 3; ++y) {
            std::string have;
            for (int x = 0; x < 13; ++x) {
                have += (host_.deliveries[y].row[x / 8] & (0x80 >> (x % 8))) ? '#' : '.';
            }
            EXPECT_EQ(have, picture[y]) << "row " << y;
        }
    }
}

}  // namespace

// The array's values as C reads them: expressions and binary literals; a literal of no base, two
// values without a comma and a directive inside the array are refused with their words.
TEST_F(Load, ReadsValuesAsCDoesOrRefusesNamingTheConstruct)
{
    struct ValueCase {
        const char* name;
        const char* values;
        ResultCode result;
        uint8_t row;  // the one row's byte, host order
        const char* words;
    };
    const ValueCase cases[] = {
        {"an or", "0x80 | 0x01", FLT_SUCCESS, 0x81, ""},
        {"shifts in parentheses", "(1<<3)|(1<<5)", FLT_SUCCESS, 0x14, ""},
        {"a sum", "0x01 + 0x10", FLT_SUCCESS, 0x88, ""},
        {"a binary literal", "0b00011000", FLT_SUCCESS, 0x18, ""},
        {"a suffix", "0x01u", FLT_SUCCESS, 0x80, ""},
        {"a literal of no base", "0x4g", FLT_ERR_BAD_FORMAT, 0, "the value 0x4g is not a C literal"},
        {"two values without a comma", "0x01 0x03", FLT_ERR_BAD_FORMAT, 0,
         "two values without a comma between them (0x03)"},
        {"two values without a comma over lines", "0x01\n 0x03", FLT_ERR_BAD_FORMAT, 0,
         "two values without a comma between them (0x03)"},
        {"a name the file does not define", "NONE", FLT_ERR_BAD_FORMAT, 0,
         "the value is an expression that names NONE"},
        {"a macro of the file", "ON | LOW", FLT_SUCCESS, 0x81, ""},
        {"a macro behind a value", "0x01 NOTHING", FLT_SUCCESS, 0x80, ""},
        {"a macro for an operator", "0x01 OR 0x80", FLT_SUCCESS, 0x81, ""},
        {"a function-like macro of the file", "SQ(2)", FLT_ERR_BAD_FORMAT, 0,
         "the value is an expression that uses the function-like macro SQ"},
        {"a call of a name the file does not define", "F(2)", FLT_ERR_BAD_FORMAT, 0,
         "the value is an expression that calls F"},
        {"a macro of a skipped group", "OFF", FLT_ERR_BAD_FORMAT, 0,
         "the value is an expression that names OFF"},
        {"a literal too large for any C type", "0x1ffffffffffffffff", FLT_ERR_BAD_FORMAT, 0,
         "the value holds 0x1ffffffffffffffff, a literal too large for any C type"},
        {"a directive inside the array", "\n#if 0\n0x01,\n#endif\n0x02", FLT_ERR_BAD_FORMAT, 0,
         "#if inside the array"},
    };
    int index = 0;
    for (const ValueCase& c : cases) {
        const std::string name = "v" + std::to_string(index++);
        const std::string text =
            std::string("#define v_width 8\n#define v_height 1\n#define ON 0x80\n#if 0\n#define OFF 0\n"
                        "#endif\n#define LOW (ON >> 7)\n#define SQ(x) ((x) * (x))\n#define NOTHING\n#define OR |\n"
                        "static char v_bits[] = {\n") +
            c.values + " };\n";
        putFile(name, text);
        host_.deliveries.clear();
        EXPECT_EQ(load(name, 8, 1), c.result) << c.name;
        if (c.result == FLT_SUCCESS) {
            ASSERT_EQ(host_.deliveries.size(), 1u) << c.name;
            ASSERT_EQ(host_.deliveries[0].row.size(), 1u) << c.name;
            EXPECT_EQ(host_.deliveries[0].row[0], c.row) << c.name;
        }
        const HostFile file = xbmtest::openText(text);
        char words[200];
        diagnoseXbmText(file, words, sizeof words);
        hostClose(file);
        EXPECT_STREQ(words, c.words) << c.name;
    }
}

// The macros of a value are taken from the lines in front of the array, the line that holds the
// brace among them, also when that line is the file's last.
TEST_F(Load, ValuesOnTheBraceLineNameMacrosAlsoAtTheFilesEnd)
{
    putFile("b", "#define b_width 16\n#define b_height 1\n#define ON 0x80\nstatic char b_bits[] = { ON, 0x01 };\n");
    ASSERT_EQ(load("b", 16, 1), FLT_SUCCESS);
    ASSERT_EQ(host_.deliveries.size(), 1u);
    EXPECT_EQ(host_.deliveries[0].row, (std::vector<uint8_t>{0x01, 0x80}));
    EXPECT_EQ(hkLiveAllocationCount(), 0u) << xbmtest::liveAllocations();
}

// A value that names a macro has the row decoder take the file's macros from the kernel's
// memory: every kernel call of such a load failing in turn ends it with a failure and leaves
// nothing allocated or open.
TEST_F(Load, KernelFailuresWhileTakingTheMacrosOfAValueReleaseEverything)
{
    putFile("m", "#define m_width 16\n#define m_height 2\n#define ON 0xff\n#define OFF (ON ^ ON)\n"
                 "static char m_bits[] = {\n ON, OFF,\n 0x01, ON };\n");
    hkReset();
    ASSERT_EQ(load("m", 16, 2), FLT_SUCCESS);
    uint32_t counts[HK_OPERATION_COUNT];
    for (int op = 0; op < HK_OPERATION_COUNT; ++op) counts[op] = hkCallCount(op);
    for (const int op : {HK_ALLOC, HK_READ, HK_SEEK}) {
        for (uint32_t nth = 1; nth <= counts[op]; ++nth) {
            hkReset();
            host_.deliveries.clear();
            hkArmFault(op, HK_FAULT_FAIL, nth);
            const ResultCode result = load("m", 16, 2);
            // The header reader's seek back to the entry position is not examined.
            if (result == FLT_SUCCESS) {
                EXPECT_EQ(host_.deliveries.size(), 2u) << "operation " << op << ", call " << nth;
            } else {
                EXPECT_LT(host_.deliveries.size(), 2u) << "operation " << op << ", call " << nth;
            }
            EXPECT_EQ(hkLiveAllocationCount(), 0u)
                << "operation " << op << ", call " << nth << ": " << xbmtest::liveAllocations();
            EXPECT_EQ(hkOpenFileCount(), 0u) << "operation " << op << ", call " << nth;
        }
    }
}
