/*
 * Checks how fltInfo turns the header of an XBM text into a filled FileInfo, or refuses it with an
 * error code. Text goes through two stages: a guard that reads the start of the file and refuses
 * what opens like DXF, then the header reader, which decides on the rest. The fixture's info()
 * opens a string as a host file, fills the record with a known byte, makes the call and can hand
 * back the file position. The tests then compare result code, record and position, since the
 * position shows which stage read what.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Common/xbm/xbm_entry.h"
#include "test_support.h"
#include "tests/support/load_host.h"

namespace {

using xbmtest::KernelTest;
using xbmtest::positionOf;

// Nine pixels need two bytes a row, so the two rows hold four bytes; the second byte of a row
// carries just one pixel.
const std::string kHeader9x2 =
    "#define b_width 9 \n#define b_height 2 \nstatic unsigned char b_bits[] = { \n 0xff , 0x01 ,\n 0xff , 0x01 }; \n";

// The array holds a single byte whatever the size says, so a success for a huge image shows that
// fltInfo judges by the defines and does not demand matching pixel data. The int64_t parameters
// let a test write sizes outside the 32-bit range, and negative ones, into the text.
std::string header(int64_t width, int64_t height)
{
    return "#define a_width " + std::to_string(width) + "\n#define a_height " + std::to_string(height) +
           "\nstatic char a_bits[] = {\n 0x00 };\n";
}

class Info : public KernelTest {
protected:
    // Runs fltInfo on text; FileInfo starts filled with 0xEE so that untouched fields show.
    ResultCode info(const std::string& text, FileInfo* out, int32_t* positionAfter = nullptr)
    {
        // The counter gives every call within a test its own file name. GoogleTest builds a new
        // fixture object for each test, so the numbers start at 0 again there.
        const HostFile file = open(text, "info" + std::to_string(counter_++));
        std::memset(out, 0xEE, sizeof *out);
        const ResultCode result = xbmtest::infoOf(file, out);
        EXPECT_TRUE(hkIsOpen(file)) << "fltInfo closed the host's file";
        // Has to be read while the file is still open; callers that don't care about the position
        // leave the pointer null.
        if (positionAfter) *positionAfter = positionOf(file);
        return result;
    }
    int counter_ = 0;
};

TEST_F(Info, RefusesANullRequest)
{
    EXPECT_EQ(fltInfo(nullptr), FLT_ERR_NULL_REQUEST);
}

TEST_F(Info, ReportsSizeDepthAndPaddedImageSize)
{
    struct SizeCase {
        int64_t width, height;
        uint32_t imageSize;
    };
    // Rows are padded to 32 bits: width 9 takes 4 bytes, times 2 rows is 8, while width 33 spills
    // into a second word and takes 8 for one row. The last case, 4 * 1073741823 = 0xFFFFFFFC, is
    // the largest multiple of four that a uint32_t holds.
    const SizeCase cases[] = {
        {9, 2, 8}, {32, 1, 4}, {33, 1, 8}, {1, 1, 4}, {2147483647, 1, 268435456},
        {65536, 65535, 0x1FFFE000u}, {32, 1073741823, 0xFFFFFFFCu},
    };
    for (const SizeCase& c : cases) {
        auto out = std::make_unique<FileInfo>();
        ASSERT_EQ(info(header(c.width, c.height), out.get()), FLT_SUCCESS) << c.width << " x " << c.height;
        EXPECT_EQ(out->format, XBM_FORMAT_CODE);
        EXPECT_EQ(out->width, c.width);
        EXPECT_EQ(out->height, c.height);
        EXPECT_EQ(out->bitsPerPixel, 1);
        EXPECT_EQ(out->imageSize, c.imageSize) << c.width << " x " << c.height;
        EXPECT_EQ(out->infoCodeA, 1);
        EXPECT_EQ(out->infoCodeB, 0);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(out.get());
        EXPECT_EQ(bytes[0], 0xEE) << "a byte that belongs to the host was written";
        EXPECT_EQ(bytes[0x414], 0xEE) << "a byte that belongs to the host was written";
    }
}

TEST_F(Info, RefusesTextThatOpensLikeDxf)
{
    struct DxfCase {
        const char* name;
        std::string text;
        bool dxf;
    };
    const std::string xbm = kHeader9x2;
    // The guard compares whole words: "999" alone is enough, "0" counts only with SECTION as the
    // next word, in any case. "0999", "00" and "999x" therefore pass. It sees only the first 1024
    // bytes, so a word behind 1024 blanks goes unnoticed. The NUL case passes its length of 5, as
    // the string would otherwise end at the NUL.
    const DxfCase cases[] = {
        {"comment group code", "999\n" + xbm, true},
        {"section, blanks and CR LF between", "  0\r\nSECTION\n" + xbm, true},
        {"section in lower case", "0\nsection\n" + xbm, true},
        {"section in mixed case", "0 SeCtIoN\n" + xbm, true},
        {"0 and another word", "0\nHEADER\n" + xbm, false},
        {"0 and nothing", "0", false},
        {"0999", "0999\n" + xbm, false},
        {"00", "00\nSECTION\n" + xbm, false},
        {"999x", "999x\n" + xbm, false},
        {"form feed is no delimiter", "0\fSECTION\n" + xbm, false},
        {"a NUL before the first word", std::string("\0" "999\n", 5), false},
        {"blanks only", "   \n\t", false},
        {"1024 blanks hide the first word", std::string(1024, ' ') + "999\n", false},
        {"plain XBM", xbm, false},
    };
    for (const DxfCase& c : cases) {
        auto out = std::make_unique<FileInfo>();
        // Starts at -1 so that the 0 expected after a refusal can't be a leftover initial value.
        int32_t position = -1;
        const ResultCode result = info(c.text, out.get(), &position);
        if (c.dxf) {
            EXPECT_EQ(result, FLT_ERR_BAD_FORMAT) << c.name;
            EXPECT_EQ(position, 0) << c.name;
            EXPECT_EQ(out->width, static_cast<int32_t>(0xEEEEEEEE)) << c.name << ": FileInfo touched";
        } else {
            // Not DXF: the header reader decides.
            const HostFile plain = open(c.text, "plain");
            // The expected code comes from running the header reader on a second file with the
            // same text, so the test holds whether that reader accepts the text or not.
            XbmHeader h;
            EXPECT_EQ(result, readXbmHeader(plain, &h)) << c.name;
            hostClose(plain);
        }
    }
}

TEST_F(Info, LeavesFileInfoUntouchedWhenTheHeaderFails)
{
    // None of these opens with "0" or "999", so they get past the guard and it is the header
    // reader that fails.
    const std::string failing[] = {"", "#define a_width 0\n#define a_height 1\nchar a_bits[] = {\n",
                                   "#define a_width 1\n#define a_height 1\nint a_bits[] = {\n", "\x80"};
    for (const std::string& text : failing) {
        auto out = std::make_unique<FileInfo>();
        EXPECT_NE(info(text, out.get()), FLT_SUCCESS);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(out.get());
        // Compares the whole record, so a header that fails halfway may not leave a width or any
        // other field behind.
        for (size_t i = 0; i < sizeof(FileInfo); ++i) ASSERT_EQ(bytes[i], 0xEE) << "byte " << i;
    }
}

// Sizes that no 32-bit image size describes: negative ones, and padded images of 2^32 bytes or
// more, which in 32 bits would wrap to a small number and make the host allocate too little.
TEST_F(Info, RefusesSizesThatTheImageSizeCannotHold)
{
    struct Refused {
        int64_t width, height;
    };
    // 200000 x 200000 needs 25000 * 200000 = 5000000000 bytes, which would wrap to 705032704.
    // 2147483647 x 16 and 32 x 1073741824 both come to exactly 2^32 and would wrap to 0; the
    // latter is one row more than the largest size accepted above.
    const Refused cases[] = {
        {-5, 200000000}, {8, -2}, {-1, 1}, {INT32_MIN, 1}, {200000, 200000}, {2147483647, 16}, {32, 1073741824},
    };
    for (const Refused& c : cases) {
        auto out = std::make_unique<FileInfo>();
        const ResultCode result = info(header(c.width, c.height), out.get());
        EXPECT_EQ(result, FLT_ERR_BAD_FORMAT) << c.width << " x " << c.height << ": have " << result
                                              << ", want " << FLT_ERR_BAD_FORMAT;
        EXPECT_EQ(out->width, static_cast<int32_t>(0xEEEEEEEE)) << c.width << " x " << c.height;
    }
}

TEST_F(Info, GoesOnWhenTheGuardCannotAllocate)
{
    auto out = std::make_unique<FileInfo>();
    hkArmFault(HK_ALLOC, HK_FAULT_FAIL, 1);  // the guard's buffer
    int32_t position = -1;
    // The guard would have refused this; without it the header reader finds the XBM behind.
    EXPECT_EQ(info("999\n" + kHeader9x2, out.get(), &position), FLT_SUCCESS);
    EXPECT_EQ(position, 0) << "the header reader restores the host's position";
    // Armed anew so that the second call also runs without the guard, this time on a plain XBM.
    hkArmFault(HK_ALLOC, HK_FAULT_FAIL, 1);
    EXPECT_EQ(info(kHeader9x2, out.get()), FLT_SUCCESS);
    EXPECT_EQ(out->width, 9);
}

TEST_F(Info, LeavesThePositionBehindWhatTheGuardRead)
{
    auto out = std::make_unique<FileInfo>();
    int32_t position = -1;
    ASSERT_EQ(info(kHeader9x2, out.get(), &position), FLT_SUCCESS);
    // The text is shorter than 1024 bytes, so the guard reads to its end. The header reader then
    // puts back the position it found, which is where the guard stopped and not the start of the
    // file.
    EXPECT_EQ(position, static_cast<int32_t>(kHeader9x2.size()));
    const std::string big = kHeader9x2 + std::string(3000, ' ');
    ASSERT_EQ(info(big, out.get(), &position), FLT_SUCCESS);
    // With 3000 blanks added the text outgrows the guard's buffer, and the position stops at the
    // 1024 bytes read.
    EXPECT_EQ(position, 1024);
}

}  // namespace

// fltInfo reports the size as C reads the defines: expressions, the file's macros, conditionals;
// C that the reader does not take is FLT_ERR_BAD_FORMAT and leaves the record untouched.
TEST_F(Info, ReportsTheSizeAsCReadsTheDefines)
{
    // Width and height are compared only when the result is a success; the zeros in the refused
    // cases are fillers.
    struct CInfoCase {
        const char* name;
        std::string text;
        ResultCode result;
        int32_t width, height;
    };
    const std::string array = "static char p_bits[] = { 0x01 };\n";
    // SMALL is not defined, so the #ifndef branch counts: the width is N = 40, the 8 under #else
    // is skipped, and the height is 40 / 8 = 5. An unknown name such as COLS makes the header fail
    // instead of counting as 0, and a stray #endif spoils even a file whose two size defines are
    // sound.
    const CInfoCase cases[] = {
        {"expressions", "#define p_width (8 * 2)\n#define p_height 8<<1\n" + array, FLT_SUCCESS, 16, 16},
        {"a macro and a conditional",
         "#define N 40\n#ifndef SMALL\n#define p_width N\n#else\n#define p_width 8\n#endif\n#define p_height (N / 8)\n" +
             array,
         FLT_SUCCESS, 40, 5},
        {"a name the file does not define", "#define p_width COLS\n#define p_height 1\n" + array,
         FLT_ERR_BAD_FORMAT, 0, 0},
        {"an #endif without #if", "#endif\n#define p_width 8\n#define p_height 1\n" + array,
         FLT_ERR_BAD_FORMAT, 0, 0},
    };
    for (const CInfoCase& c : cases) {
        auto out = std::make_unique<FileInfo>();
        const ResultCode result = info(c.text, out.get());
        EXPECT_EQ(result, c.result) << c.name;
        if (c.result == FLT_SUCCESS) {
            EXPECT_EQ(out->width, c.width) << c.name;
            EXPECT_EQ(out->height, c.height) << c.name;
        } else {
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(out.get());
            EXPECT_EQ(bytes[0x414], 0xEE) << c.name << ": the record was written";
        }
    }
}
