/*
 * Checks the bytes that writeXbmHeader puts into a memory file: two define lines and the opening
 * of the array, with no line end behind the brace. The fixture's write() prepares the file, moves
 * to a chosen offset, writes the head and hands back the result, the bytes and the final position.
 * The tests compare whole heads, try the longest name that is taken and the first that is refused,
 * and make host calls fail to see what stays in the file.
 */
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "tests/support/save_host.h"

namespace {

using xbmtest::getFile;
using xbmtest::memPath;

class HeaderWriterTest : public xbmtest::KernelTest {
protected:
    // Writes a head into a fresh memory file and returns the result; the file's bytes and the
    // position afterwards land in *bytes and *position.
    ResultCode write(const std::string& name, int32_t width, int32_t height, std::string* bytes,
                     int32_t* position = nullptr, const std::string& before = std::string(),
                     int32_t seekTo = 0)
    {
        const HostFile f = xbmtest::openForWriting("head", before);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method has a
        // result.
        EXPECT_NE(f, HOST_FILE_INVALID);
        hostSeek(f, seekTo, HOST_SEEK_START);
        // The header takes a pointer to writable characters, so the name is copied. The copy ends
        // in a null even when empty, and it outlives the call.
        std::string text = name;
        XbmHeader header{};
        header.name = &text[0];
        header.width = width;
        header.height = height;
        const ResultCode result = writeXbmHeader(f, &header);
        // The position has to be asked for while the handle is still open.
        if (position != nullptr) *position = xbmtest::positionOf(f);
        hostClose(f);
        *bytes = getFile("head");
        return result;
    }
};

struct HeadCase {
    const char* name;
    int32_t width;
    int32_t height;
    const char* head;
};

// Sizes are written as given, without a range check: 0, -5 and both ends of int32_t appear as
// plain decimals. The blank behind each number and behind the brace is part of the head.
const HeadCase kHeadCases[] = {
    {"b_c_xbm", 9, 2,
     "#define b_c_xbm_width 9 \n#define b_c_xbm_height 2 \nstatic unsigned char b_c_xbm_bits[] = { "},
    {"", 1, 1, "#define _width 1 \n#define _height 1 \nstatic unsigned char _bits[] = { "},
    {"p", 0, -5, "#define p_width 0 \n#define p_height -5 \nstatic unsigned char p_bits[] = { "},
    {"p", INT32_MIN, INT32_MAX,
     "#define p_width -2147483648 \n#define p_height 2147483647 \n"
     "static unsigned char p_bits[] = { "},
};

TEST_F(HeaderWriterTest, WritesTheThreeLinesAtTheStart)
{
    for (const HeadCase& c : kHeadCases) {
        std::string bytes;
        // No position is negative, so -1 shows up if it is not filled in.
        int32_t position = -1;
        // A file that stands elsewhere still receives the head at offset 0.
        EXPECT_EQ(write(c.name, c.width, c.height, &bytes, &position, "xxxxxxxx", 5), FLT_SUCCESS);
        const std::string want = c.head;
        // Old bytes longer than the head would stay behind it. These heads all exceed 8 bytes, so
        // the tail comes out empty.
        const std::string tail = want.size() < 8 ? std::string("xxxxxxxx").substr(want.size()) : "";
        EXPECT_EQ(bytes, want + tail) << "name \"" << c.name << "\"";
        EXPECT_EQ(position, static_cast<int32_t>(want.size())) << "name \"" << c.name << "\"";
    }
}

// The fixed text takes 70 bytes with one-digit sizes and the name occurs three times: 70 + 3 * 7 =
// 91, from lines of 25, 26 and 40 bytes.
TEST_F(HeaderWriterTest, TheExampleHeadEndsAtNinetyOne)
{
    std::string bytes;
    int32_t position = 0;
    ASSERT_EQ(write("b_c_xbm", 9, 2, &bytes, &position), FLT_SUCCESS);
    EXPECT_EQ(bytes.size(), 91u);
    EXPECT_EQ(position, 91);
}

// The array line has 21 characters in front of the name and 12 behind it, so 222 + 33 = 255.
TEST_F(HeaderWriterTest, NameLengthLimit)
{
    // 222 characters make an array line of exactly 255, written whole; one more is refused
    // before anything is taken or written.
    std::string bytes;
    ASSERT_EQ(write(std::string(222, 'n'), 1, 1, &bytes), FLT_SUCCESS);
    // The head does not end in a line feed, so the last one found stands right in front of the
    // array line.
    const std::string arrayLine = bytes.substr(bytes.rfind('\n') + 1);
    EXPECT_EQ(arrayLine.size(), 255u) << "have " << arrayLine;
    EXPECT_EQ(arrayLine, "static unsigned char " + std::string(222, 'n') + "_bits[] = { ");

    hkReset();
    EXPECT_EQ(write(std::string(223, 'n'), 1, 1, &bytes), FLT_ERR_BAD_TEXT);
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(hkCallCount(HK_ALLOC), 0u);
    EXPECT_EQ(hkCallCount(HK_WRITE), 0u);
}

struct FaultCase {
    int32_t operation;
    int32_t fault;
    ResultCode result;
    const char* bytes;  // in the file afterwards
};

TEST_F(HeaderWriterTest, KernelFailures)
{
    // The shortened write drops one byte, and just the final blank is missing from the file: the
    // whole head goes out in a single write.
    const FaultCase cases[] = {
        {HK_ALLOC, HK_FAULT_FAIL, FLT_ERR_BUFFER_ALLOC, "old"},
        {HK_SEEK, HK_FAULT_FAIL, FLT_ERR_SEEK, "old"},
        {HK_WRITE, HK_FAULT_FAIL, FLT_ERR_WRITE, "old"},
        // What the host stored of a short write stays in the file.
        {HK_WRITE, HK_FAULT_SHORT_WRITE, FLT_ERR_WRITE,
         "#define p_width 1 \n#define p_height 1 \nstatic unsigned char p_bits[] = {"},
    };
    for (const FaultCase& c : cases) {
        const HostFile f = xbmtest::openForWriting("head", "old");
        hkReset();
        hkArmFault(c.operation, c.fault, 1);
        char name[] = "p";
        XbmHeader header{};
        header.name = name;
        header.width = 1;
        header.height = 1;
        EXPECT_EQ(writeXbmHeader(f, &header), c.result) << "operation " << c.operation;
        // Clears the fault before the file is closed and read back.
        hkReset();
        hostClose(f);
        EXPECT_EQ(getFile("head"), c.bytes) << "operation " << c.operation;
        EXPECT_EQ(hkLiveAllocationCount(), 0u) << "operation " << c.operation;
    }
}

}  // namespace
