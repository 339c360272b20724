/*
 * Drives fltSave through a SaveHost that supplies the callbacks and picture rows, then compares
 * the saved memory file with golden files or text built in the test. A save runs prepare, opens
 * the file, writes the head, then fetches and writes one row at a time, closes the file and calls
 * release. The fixture keeps host, path and request as members so that tests can inspect them
 * after the call. Failure tests stop this sequence at a chosen point and check the returned code,
 * what is left in the file, and that release still came last.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "tests/support/load_host.h"
#include "tests/support/save_host.h"

namespace {

using xbmtest::SaveHost;
using xbmtest::savedFile;
using xbmtest::savePath;

std::string golden(const std::string& name)
{
    return xbmtest::fileBytes(std::string(XBM_TEST_DATA_DIR) + "/save/" + name);
}

// The space and the dot of "b c.xbm" both become underscores. The text has 91 characters; the
// array is one longer for the terminating null.
const char kHead92[] =
    "#define b_c_xbm_width 9 \n#define b_c_xbm_height 2 \nstatic unsigned char b_c_xbm_bits[] = { ";

class SaveTest : public xbmtest::KernelTest {
protected:
    void SetUp() override
    {
        xbmtest::KernelTest::SetUp();
        // Tests that expect no file check for a size of -1, which would fail on a file left by an
        // earlier test.
        hkRemoveMemoryFile(savePath("b c.xbm").c_str());
        host.setPicture(9, 2, {0xFF, 0x80});
        host.setColourByte(255);
    }
    ResultCode save(const std::string& name = "b c.xbm")
    {
        path = savePath(name);
        // The request stays in the fixture because tests read convertState from it after fltSave
        // returns.
        request = host.request(path);
        const ResultCode result = fltSave(&request);
        EXPECT_TRUE(host.argumentsAsExpected) << host.argumentTrouble;
        return result;
    }
    // After every save that called prepare: release once, with the file closed and the
    // module's buffers given back.
    void expectReleasedLast()
    {
        // The counts must be exactly one, so a loop that saves repeatedly has to give host a new
        // SaveHost before each round.
        EXPECT_EQ(host.prepareCalls, 1);
        EXPECT_EQ(host.releaseCalls, 1);
        EXPECT_EQ(host.openFilesAtRelease, 0u) << "the file is closed before release";
        EXPECT_EQ(host.liveAllocationsAtRelease, 0u) << "have live: " << xbmtest::liveAllocations();
    }

    SaveHost host;
    std::u16string path;
    SaveRequest request{};
};

TEST_F(SaveTest, TheExampleFile)
{
    ASSERT_EQ(save(), FLT_SUCCESS);
    const std::string bytes = savedFile("b c.xbm");
    // The head takes 91 bytes, the first row 15 and the last row, with its closing, 18.
    EXPECT_EQ(bytes.size(), 124u);
    EXPECT_EQ(bytes, golden("b_c.xbm"));
    EXPECT_EQ(host.requestedRows, (std::vector<int32_t>{0, 1}));
    expectReleasedLast();
}

TEST_F(SaveTest, ColourRecordDecidesTheComplement)
{
    struct Case {
        uint8_t byte;
        const char* golden;
    };
    // The cases sit on both sides of the limit: 126 still gives the inverted file, 127 the plain
    // one.
    for (const Case& c : {Case{126, "b_c_inverted.xbm"}, Case{0, "b_c_inverted.xbm"},
                          Case{127, "b_c.xbm"}, Case{128, "b_c.xbm"}}) {
        // A new host drops the picture and colour byte set in SetUp, so both are set again.
        host = SaveHost();
        host.setPicture(9, 2, {0xFF, 0x80});
        host.setColourByte(c.byte);
        EXPECT_EQ(save(), FLT_SUCCESS);
        EXPECT_EQ(savedFile("b c.xbm"), golden(c.golden)) << "colour byte " << int(c.byte);
    }
}

TEST_F(SaveTest, RowOrderAndCount)
{
    struct Case {
        int32_t sourceOrientation;
        int32_t renderingOrientation;
        int32_t width, height;
        std::vector<int32_t> rows;
        const char* widthLine;
    };
    // With rendering orientation 1, source orientations 4 and 0 ask for the rows from the bottom
    // up. Rendering orientations 5 to 8 take the row count from the width, so {1, 7, 8, 0} writes
    // eight rows despite its height of 0, and {1, 6, 0, 4} writes none.
    const Case cases[] = {
        {1, 1, 9, 3, {0, 1, 2}, "#define b_c_xbm_width 9 \n#define b_c_xbm_height 3 \n"},
        {4, 1, 9, 3, {2, 1, 0}, "#define b_c_xbm_width 9 \n#define b_c_xbm_height 3 \n"},
        {0, 1, 9, 3, {2, 1, 0}, "#define b_c_xbm_width 9 \n#define b_c_xbm_height 3 \n"},
        // Rows and columns exchanged: as many rows as the width, each of the width's bytes,
        // and the head states the rows written.
        {1, 6, 3, 5, {0, 1, 2}, "#define b_c_xbm_width 3 \n#define b_c_xbm_height 3 \n"},
        {2, 8, 3, 5, {2, 1, 0}, "#define b_c_xbm_width 3 \n#define b_c_xbm_height 3 \n"},
        {1, 5, 5, 2, {0, 1, 2, 3, 4}, "#define b_c_xbm_width 5 \n#define b_c_xbm_height 5 \n"},
        {1, 7, 8, 0, {0, 1, 2, 3, 4, 5, 6, 7}, "#define b_c_xbm_width 8 \n#define b_c_xbm_height 8 \n"},
        {1, 6, 0, 4, {}, "#define b_c_xbm_width 0 \n#define b_c_xbm_height 0 \n"},
    };
    for (const Case& c : cases) {
        host = SaveHost();
        host.source.orientation = c.sourceOrientation;
        host.setPicture(c.width, c.height, {0x80, 0x00}, c.renderingOrientation);
        // Row i carries just bit i in its first byte, so the saved text shows which row was
        // written where. Row numbers go up to 7 at most in the cases, which still fits a byte.
        for (size_t i = 0; i < host.rows.size(); ++i) host.rows[i][0] = static_cast<uint8_t>(1u << i);
        host.setColourByte(200);
        ASSERT_EQ(save(), FLT_SUCCESS);
        EXPECT_EQ(host.requestedRows, c.rows) << "orientations " << c.sourceOrientation << "/"
                                              << c.renderingOrientation;
        const std::string bytes = savedFile("b c.xbm");
        EXPECT_EQ(bytes.rfind(c.widthLine, 0), 0u) << "have " << bytes;
        // One line per row in the order asked, the closing behind the last one asked.
        std::string want;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const uint32_t bit = 1u << c.rows[i];
            char value[8];
            // Builds the mirrored marker. For source orientation 4, row 2 comes first: its 0x04 is
            // written as 0x20, followed by 0x00 for the ninth pixel.
            std::snprintf(value, sizeof value, "0x%02x", [&] {
                uint32_t r = 0;
                for (int b = 0; b < 8; ++b) r |= ((bit >> b) & 1u) << (7 - b);
                return r;
            }());
            want += std::string("\n ") + value;
            if (c.width > 8) want += " , 0x00";
            want += i + 1 == c.rows.size() ? " }; \n" : " ,";
        }
        // Adding 2 skips the brace and the space behind it, which belong to the head.
        EXPECT_EQ(bytes.substr(bytes.find('{') + 2), want);
        // What the head states is what was written: every such file reads back whole.
        if (!c.rows.empty()) {
            const HostFile file = xbmtest::openText(bytes, "readback");
            FileInfo info{};
            EXPECT_EQ(xbmtest::infoOf(file, &info), FLT_SUCCESS);
            hostClose(file);
            EXPECT_EQ(info.height, static_cast<int32_t>(c.rows.size()))
                << "orientation " << c.renderingOrientation << ": have a head of " << info.height
                << " rows, want " << c.rows.size();
        }
        expectReleasedLast();
    }
}

TEST_F(SaveTest, EmptyRenderingHoldsTheHeadOnly)
{
    // The closing is written together with the last row, so without rows the file ends right after
    // the opening brace. Prepare and release still run once.
    for (int32_t height : {0, -3}) {
        host = SaveHost();
        host.setPicture(9, height, {});
        host.setColourByte(255);
        EXPECT_EQ(save(), FLT_SUCCESS);
        EXPECT_TRUE(host.requestedRows.empty());
        const std::string bytes = savedFile("b c.xbm");
        EXPECT_EQ(bytes.substr(bytes.size() - 6), "] = { ") << "have " << bytes;
        expectReleasedLast();
    }
}

TEST_F(SaveTest, ZeroWidthGivesEmptyRows)
{
    host.setPicture(0, 3, {});
    ASSERT_EQ(save(), FLT_SUCCESS);
    EXPECT_EQ(host.requestedRows, (std::vector<int32_t>{0, 1, 2}));
    // The first two empty rows give a line feed apiece, and the last gives the closing in place of
    // its own.
    EXPECT_EQ(savedFile("b c.xbm"), "#define b_c_xbm_width 0 \n#define b_c_xbm_height 3 \n"
                                    "static unsigned char b_c_xbm_bits[] = { \n\n}; \n");
    expectReleasedLast();
}

TEST_F(SaveTest, OverwritesALongerFileWhole)
{
    const std::string old(5000, 'x');
    // The old file is far longer than the 124 new bytes, so a save that did not cut it off would
    // leave a tail of x characters.
    xbmtest::putMemoryFile(savePath("b c.xbm").c_str(), old.data(), old.size());
    ASSERT_EQ(save(), FLT_SUCCESS);
    EXPECT_EQ(savedFile("b c.xbm"), golden("b_c.xbm"));
}

TEST_F(SaveTest, RefusedBeforeAnyCallback)
{
    EXPECT_EQ(fltSave(nullptr), FLT_ERR_NULL_REQUEST);

    request = host.request(savePath("b c.xbm"));
    request.fileName = nullptr;
    EXPECT_EQ(fltSave(&request), FLT_ERR_NO_FILE_NAME);

    for (int32_t depth : {0, 8, 24, -1}) {
        path = savePath("b c.xbm");
        request = host.request(path);
        request.bitsPerPixel = depth;
        EXPECT_EQ(fltSave(&request), FLT_ERR_BITS_PER_PIXEL) << "depth " << depth;
    }
    // Refusal has to come before prepare, so there is nothing to release and no file is opened.
    EXPECT_EQ(host.prepareCalls, 0);
    EXPECT_EQ(host.releaseCalls, 0);
    EXPECT_EQ(hkCallCount(HK_OPEN), 0u);
    EXPECT_EQ(hkMemoryFileSize(savePath("b c.xbm").c_str()), -1);
}

TEST_F(SaveTest, PrepareFails)
{
    // The callback's own code comes back unchanged, and release is still owed although prepare
    // failed.
    host.prepareResult = -1;
    host.setStateInPrepare = true;
    host.stateFromPrepare = 7;
    EXPECT_EQ(save(), -1);
    EXPECT_EQ(request.convertState, 7u) << "stored back, and release's change is not";
    EXPECT_EQ(hkCallCount(HK_OPEN), 0u);
    EXPECT_EQ(hkMemoryFileSize(path.c_str()), -1) << "no file created";
    expectReleasedLast();
}

TEST_F(SaveTest, ConvertStateReachesGetRowAndTheRequest)
{
    host.setStateInPrepare = true;
    host.stateFromPrepare = 42;
    ASSERT_EQ(save(), FLT_SUCCESS);
    // The state set by prepare travels on to getRow and is also stored in the caller's request.
    EXPECT_EQ(host.stateSeenByGetRow, 42u);
    EXPECT_EQ(request.convertState, 42u);
}

TEST_F(SaveTest, GetRowFails)
{
    host.setPicture(9, 5, {0xFF, 0x80});
    // The third call fails, so it appears among the requested rows but adds no text. The two
    // finished rows stay in the file, ending in a comma without the closing, under a head that
    // already states five rows.
    host.failGetRowCall = 3;
    host.getRowFailure = -21;
    EXPECT_EQ(save(), -21);
    EXPECT_EQ(host.requestedRows, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(savedFile("b c.xbm"),
              std::string(kHead92).replace(std::string(kHead92).find("height 2"), 8, "height 5") + "\n 0xff , 0x01 ,\n 0xff , 0x01 ,");
    expectReleasedLast();
}

struct KernelFaultCase {
    const char* what;
    int32_t operation;
    int32_t fault;
    uint32_t nth;
    ResultCode result;
    size_t rowsAsked;
    const char* bytes;  // the file afterwards; null: no file
};

TEST_F(SaveTest, KernelFailures)
{
    const std::string head = kHead92;
    const std::string row = "\n 0xff , 0x01 ,";
    // The nth values follow the order of the save: the first allocation and write belong to the
    // head, the second to row 0 and the third to row 1. This holds because nine pixels fit in one
    // write. A row is fetched before its buffer is allocated, so a failed row buffer still counts
    // that row as asked.
    const KernelFaultCase cases[] = {
        {"open", HK_OPEN, HK_FAULT_FAIL, 1, FLT_ERR_FILE_OPEN, 0, nullptr},
        {"head buffer", HK_ALLOC, HK_FAULT_FAIL, 1, FLT_ERR_BUFFER_ALLOC, 0, ""},
        {"head seek", HK_SEEK, HK_FAULT_FAIL, 1, FLT_ERR_SEEK, 0, ""},
        {"head write", HK_WRITE, HK_FAULT_SHORT_WRITE, 1, FLT_ERR_WRITE, 0, nullptr},
        {"first row buffer", HK_ALLOC, HK_FAULT_FAIL, 2, FLT_ERR_BUFFER_ALLOC, 1, nullptr},
        {"second row buffer", HK_ALLOC, HK_FAULT_FAIL, 3, FLT_ERR_BUFFER_ALLOC, 2, nullptr},
        {"first row write", HK_WRITE, HK_FAULT_FAIL, 2, FLT_ERR_WRITE, 1, nullptr},
        {"last row write", HK_WRITE, HK_FAULT_SHORT_WRITE, 3, FLT_ERR_WRITE, 2, nullptr},
        // Every row written, but the close loses what the kernel had gathered.
        {"close", HK_CLOSE, HK_FAULT_FAIL, 1, FLT_ERR_WRITE, 2, nullptr},
    };
    // Entries match cases by index, so a new case needs its text at the same position. A short
    // write loses the last byte, as the head without its trailing space shows.
    const std::string wants[] = {
        "", "", "", head.substr(0, head.size() - 1), head, head + row, head, head + row + "\n 0xff , 0x01 }; ",
        golden("b_c.xbm"),  // a memory file holds what was written; the close still fails
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const KernelFaultCase& c = cases[i];
        host = SaveHost();
        host.setPicture(9, 2, {0xFF, 0x80});
        host.setColourByte(255);
        // Removes the previous round's file; otherwise the failed open could not be told from an
        // old file still there.
        hkRemoveMemoryFile(savePath("b c.xbm").c_str());
        hkReset();
        hkArmFault(c.operation, c.fault, c.nth);
        EXPECT_EQ(save(), c.result) << c.what;
        hkReset();
        EXPECT_EQ(host.requestedRows.size(), c.rowsAsked) << c.what;
        if (c.operation == HK_OPEN) {
            EXPECT_EQ(hkMemoryFileSize(path.c_str()), -1) << c.what;
        } else {
            EXPECT_EQ(savedFile("b c.xbm"), wants[i]) << c.what;
        }
        expectReleasedLast();
    }
}

TEST_F(SaveTest, IdentifierInTheHead)
{
    struct Case {
        const char* name;
        const char* identifier;
    };
    // Characters other than letters, digits and underscores turn into one underscore each, so
    // brackets, braces and semicolons in a file name cannot end up in the C declaration.
    for (const Case& c : {Case{"my pic.xbm", "my_pic_xbm"}, Case{"a[]={0};int x.xbm", "a____0__int_x_xbm"},
                          Case{"#define.xbm", "_define_xbm"}}) {
        host = SaveHost();
        host.setPicture(1, 1, {0x80});
        host.setColourByte(255);
        ASSERT_EQ(save(c.name), FLT_SUCCESS) << c.name;
        const std::string id = c.identifier;
        EXPECT_EQ(savedFile(c.name), "#define " + id + "_width 1 \n#define " + id +
                                         "_height 1 \nstatic unsigned char " + id +
                                         "_bits[] = { \n 0x01 }; \n")
            << c.name;
        // SetUp removes just "b c.xbm", so files under other names are removed here.
        hkRemoveMemoryFile(savePath(c.name).c_str());
    }
}

}  // namespace
