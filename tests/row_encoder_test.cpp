/*
 * Runs writeXbmRow on single rows and compares the text that reaches a host file with the expected
 * bytes. The encode helper carries a row through opening, encoding, closing and reading back,
 * while the write-size test calls the encoder itself so that it can count writes. Faults armed
 * through the hk functions make allocations and writes fail. Expected texts follow from one
 * layout: a line feed, seven characters per byte value, and a four-character closing that replaces
 * the last comma.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"
#include "tests/support/save_host.h"

namespace {

using xbmtest::getFile;

class RowEncoderTest : public xbmtest::KernelTest {
protected:
    // A rowLength of UINT32_MAX stands for the size of row; another value states a length that
    // differs from the real buffer. A fault meant for the encoder has to be armed before this
    // call, because the hkReset after the row ends it.
    ResultCode encode(int32_t width, const std::vector<uint8_t>& row, int32_t invert,
                      int32_t last, std::string* bytes, uint32_t rowLength = UINT32_MAX)
    {
        const HostFile f = xbmtest::openForWriting("rows");
        XbmHeader header{};
        header.width = width;
        header.invert = invert;
        if (rowLength == UINT32_MAX) rowLength = static_cast<uint32_t>(row.size());
        const ResultCode result = writeXbmRow(row.data(), f, &header, rowLength, last);
        // Resetting before the close keeps an armed fault or a leftover count from reaching the
        // close and the read back.
        hkReset();
        hostClose(f);
        *bytes = getFile("rows");
        return result;
    }
};

struct RowCase {
    int32_t width;
    std::vector<uint8_t> row;
    int32_t invert;
    int32_t last;
    const char* text;
};

TEST_F(RowEncoderTest, Rows)
{
    // Bit order is mirrored and inversion covers the whole byte, padding included: 0x80 inverted
    // is 0x7F, which mirrors to 0xfe.
    const RowCase cases[] = {
        {9, {0xFF, 0x80}, 0, 0, "\n 0xff , 0x01 ,"},
        {9, {0xFF, 0x80}, 0, 1, "\n 0xff , 0x01 }; \n"},
        {9, {0xFF, 0x80}, 1, 0, "\n 0x00 , 0xfe ,"},
        {9, {0xFF, 0x80}, -1, 1, "\n 0x00 , 0xfe }; \n"},  // any nonzero invert
        {9, {0xFF, 0xFF}, 0, 0, "\n 0xff , 0xff ,"},        // bits behind the ninth pixel as they come
        {8, {0xA0}, 0, 0, "\n 0x05 ,"},
        {8, {0xA0}, 1, 0, "\n 0xfa ,"},
        {8, {0x01}, 0, 0, "\n 0x80 ,"},
        {0, {}, 0, 0, "\n"},
        {0, {}, 0, 1, "}; \n"},  // the closing takes the place of the empty row's line feed
        {-3, {}, 0, 0, "\n"},   // a negative width encodes no byte
        {16, {0x01, 0x02, 0x03, 0x04, 0x05}, 0, 0, "\n 0x80 , 0x40 ,"},  // only two bytes read
    };
    for (const RowCase& c : cases) {
        std::string bytes;
        EXPECT_EQ(encode(c.width, c.row, c.invert, c.last, &bytes), FLT_SUCCESS);
        EXPECT_EQ(bytes, c.text) << "width " << c.width << " invert " << c.invert << " last " << c.last;
    }
}

TEST_F(RowEncoderTest, EveryByteValue)
{
    std::vector<uint8_t> row(256);
    std::string want = "\n";
    for (int b = 0; b < 256; ++b) {
        row[static_cast<size_t>(b)] = static_cast<uint8_t>(b);
        int reversed = 0;
        // Moves bit 0 to bit 7 and so on, so 0x01 becomes 0x80 and 0xA0 becomes 0x05.
        for (int bit = 0; bit < 8; ++bit) reversed |= ((b >> bit) & 1) << (7 - bit);
        char piece[8];
        std::snprintf(piece, sizeof piece, " 0x%02x ,", reversed);
        want += piece;
    }
    std::string bytes;
    ASSERT_EQ(encode(256 * 8, row, 0, 0, &bytes), FLT_SUCCESS);
    EXPECT_EQ(bytes, want);
}

TEST_F(RowEncoderTest, ShortRowBufferIsRefused)
{
    std::string bytes;
    // Width 16 needs two bytes but one is stated; width 17 below needs three and has two. The
    // refusal comes before a single byte is written.
    EXPECT_EQ(encode(16, {0xFF}, 0, 1, &bytes, 1), FLT_ERR_BAD_BUFFER);
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(encode(17, {0xFF, 0xFF}, 0, 1, &bytes), FLT_ERR_BAD_BUFFER);
}

// The text of a row of n bytes of value 0xFF.
std::string fullRow(uint32_t n, bool last)
{
    std::string text = "\n";
    for (uint32_t i = 0; i < n; ++i) text += " 0xff ,";
    // The closing overwrites the last character, a comma, or the line feed when n is 0.
    if (last) text.replace(text.size() - 1, 1, "}; \n");
    return text;
}

TEST_F(RowEncoderTest, BufferEdges)
{
    // 146 values fill the buffer to 1023 bytes; 147 make the first early write.
    for (uint32_t n : {145u, 146u, 147u, 291u, 292u, 293u, 438u}) {
        for (int32_t last : {0, 1}) {
            std::string bytes;
            hkReset();
            ASSERT_EQ(encode(static_cast<int32_t>(n * 8), std::vector<uint8_t>(n, 0xFF), 0, last,
                             &bytes),
                      FLT_SUCCESS);
            EXPECT_EQ(bytes, fullRow(n, last != 0)) << n << " bytes, last " << last;
        }
    }
    std::string bytes;
    ASSERT_EQ(encode(1168, std::vector<uint8_t>(146, 0xFF), 0, 1, &bytes), FLT_SUCCESS);
    // 1 + 146 * 7 is 1023; dropping the comma and adding the four closing characters gives 1026.
    EXPECT_EQ(bytes.size(), 1026u);
    EXPECT_EQ(bytes.substr(bytes.size() - 10), " 0xff }; \n");
}

struct WriteCase {
    uint32_t bytes;
    int32_t last;
    std::vector<uint32_t> writes;  // the sizes of the row's writes, in order
};

TEST_F(RowEncoderTest, WritesOnlyWhenTheBufferIsFull)
{
    const WriteCase cases[] = {
        {145, 1, {1 + 7 * 145 + 3}},
        {146, 0, {1023}},
        {146, 1, {1022, 4}},  // the final comma gives way to the closing at the buffer's start
        {147, 0, {1023, 7}},
        {147, 1, {1023, 10}},
        {292, 1, {1023, 1021, 4}},
        {293, 0, {1023, 1022, 7}},
    };
    for (const WriteCase& c : cases) {
        // Failing the nth write leaves exactly the writes before it in the file, so the sizes
        // show in the file's length.
        uint32_t stored = 0;
        // The round with n equal to the number of writes arms no fault and checks the complete
        // row. For {1023, 10} the file lengths are 0, 1023 and finally 1033.
        for (size_t n = 0; n <= c.writes.size(); ++n) {
            const HostFile f = xbmtest::openForWriting("rows");
            XbmHeader header{};
            header.width = static_cast<int32_t>(c.bytes * 8);
            const std::vector<uint8_t> row(c.bytes, 0x0F);
            hkReset();
            if (n < c.writes.size()) hkArmFault(HK_WRITE, HK_FAULT_FAIL, static_cast<uint32_t>(n + 1));
            const ResultCode result = writeXbmRow(row.data(), f, &header, c.bytes, c.last);
            // Taken before the reset and the close, the count covers the row's own writes,
            // including the one that failed.
            const uint32_t writes = hkCallCount(HK_WRITE);
            hkReset();
            hostClose(f);
            const std::string bytes = getFile("rows");
            if (n < c.writes.size()) {
                EXPECT_EQ(result, FLT_ERR_WRITE) << c.bytes << " bytes, write " << n + 1;
                EXPECT_EQ(writes, n + 1) << "nothing more is written after a failure";
                EXPECT_EQ(bytes.size(), stored) << c.bytes << " bytes, write " << n + 1;
                stored += c.writes[n];
            } else {
                EXPECT_EQ(result, FLT_SUCCESS);
                EXPECT_EQ(writes, c.writes.size()) << c.bytes << " bytes, last " << c.last;
                EXPECT_EQ(bytes.size(), stored) << c.bytes << " bytes, last " << c.last;
            }
            // The encoder must give its buffer back after a failed write as well as after success.
            EXPECT_EQ(hkLiveAllocationCount(), 0u);
        }
    }
}

TEST_F(RowEncoderTest, KernelFailures)
{
    std::string bytes;
    hkArmFault(HK_ALLOC, HK_FAULT_FAIL, 1);
    EXPECT_EQ(encode(8, {0x01}, 0, 1, &bytes), FLT_ERR_BUFFER_ALLOC);
    EXPECT_EQ(bytes, "");

    // The encode call above ended with hkReset, so this fault starts from a clean count. The short
    // write stores 10 of the row's 11 bytes, losing the final line feed.
    hkArmFault(HK_WRITE, HK_FAULT_SHORT_WRITE, 1);
    EXPECT_EQ(encode(8, {0x01}, 0, 1, &bytes), FLT_ERR_WRITE);
    EXPECT_EQ(bytes, "\n 0x80 }; ");  // what the host stored stays
}

}  // namespace
