// writeXbmRow: one row of the host's 1-bit picture as a line of the XBM array.
//
// A row of k bytes is a line feed and k pieces " 0x%02x ," (7 characters each), every value
// bit-reversed from the host's order (leftmost pixel in bit 7) into XBM's (leftmost pixel in
// bit 0). The last row's final comma gives way to the closing "}; " and a line feed.
//
// The text is gathered in a 1024-byte host buffer and written whenever the next piece would not
// fit, and once at the end: the first early write of a row comes just before its 147th value
// (the line feed and 146 values, 1023 bytes), later ones every 146 values (1022 bytes). The seams
// are invisible in the file; only the number and the sizes of the writes show them.
#include <cstring>

#include "codec_tables.h"
#include "xbm_codec.h"

namespace {

constexpr uint32_t kTextBufferSize = 1024;
constexpr uint32_t kPieceLength = 7;  // " 0x%02x ,"
constexpr char kClosing[] = "}; \n";
constexpr uint32_t kClosingLength = sizeof kClosing - 1;

// The two hexadecimal digits of every byte's piece, indexed by the host's byte: the bit reversal
// and the formatting are done once, at compile time. A piece is stored as its template, with one
// 8-byte move whose eighth byte the next piece overwrites, and then its two digits.
constexpr uint32_t kPieceStride = 8;
constexpr char kPieceTemplate[kPieceStride + 1] = " 0x00 , ";

struct DigitPairTable {
    char of[256][2];
};

constexpr DigitPairTable makeDigitPairTable()
{
    DigitPairTable table{};
    const char digits[] = "0123456789abcdef";
    for (uint32_t b = 0; b < 256; ++b) {
        const uint32_t reversed = reverseBits(b);
        table.of[b][0] = digits[reversed >> 4];
        table.of[b][1] = digits[reversed & 0xFu];
    }
    return table;
}

constexpr DigitPairTable kDigitPairs = makeDigitPairTable();
static_assert(kDigitPairs.of[0x80][1] == '1' && kDigitPairs.of[0xA0][1] == '5', "bit reversal");

// Hands the gathered bytes to the host; false when it stored any other count.
bool flush(HostFile file, const char* text, uint32_t count)
{
    return hostWrite(file, text, static_cast<int32_t>(count)) == static_cast<int32_t>(count);
}

}  // namespace

ResultCode writeXbmRow(const uint8_t* row, HostFile file, const XbmHeader* header,
                       uint32_t rowLength, int32_t isLastRow)
{
    // A negative width comes from no host bitmap; it encodes no byte, like a width of zero.
    const uint32_t byteCount =
        header->width > 0 ? (static_cast<uint32_t>(header->width) + 7u) / 8u : 0u;
    if (rowLength < byteCount) return FLT_ERR_BAD_BUFFER;

    char* text = static_cast<char*>(hostAlloc(kTextBufferSize, 1, __LINE__, XBM_CODEC_TAG));
    if (text == nullptr) return FLT_ERR_BUFFER_ALLOC;
    hostFill(text, 0, kTextBufferSize);

    ResultCode result = FLT_SUCCESS;
    // Complementing the host's byte complements its reversal, so one table serves both.
    const uint8_t mask = header->invert != 0 ? 0xFF : 0x00;
    text[0] = '\n';
    uint32_t used = 1;
    for (uint32_t i = 0; i < byteCount;) {
        if (kTextBufferSize - used < kPieceLength) {
            if (!flush(file, text, used)) {
                result = FLT_ERR_WRITE;
                goto cleanup;
            }
            used = 0;
        }
        // The pieces that fit in front of the next write: all but the last with 8-byte moves,
        // the last with its 7 bytes, so that nothing is stored behind the buffer.
        const uint32_t room = (kTextBufferSize - used) / kPieceLength;
        const uint32_t end = byteCount - i < room ? byteCount : i + room;
        char* piece = text + used;
        for (; i + 1 < end; ++i, piece += kPieceLength) {
            std::memcpy(piece, kPieceTemplate, kPieceStride);
            std::memcpy(piece + 3, kDigitPairs.of[row[i] ^ mask], 2);
        }
        std::memcpy(piece, kPieceTemplate, kPieceLength);
        std::memcpy(piece + 3, kDigitPairs.of[row[i] ^ mask], 2);
        ++i;
        used = static_cast<uint32_t>(piece - text) + kPieceLength;
    }

    if (isLastRow != 0) {
        // The closing stands where the final comma (or, in an empty row, the line feed) stood.
        if (kTextBufferSize - used >= kClosingLength) {
            std::memcpy(text + used - 1, kClosing, kClosingLength);
            used += kClosingLength - 1;
        } else {
            if (!flush(file, text, used - 1)) {
                result = FLT_ERR_WRITE;
                goto cleanup;
            }
            std::memcpy(text, kClosing, kClosingLength);
            used = kClosingLength;
        }
    }
    if (!flush(file, text, used)) result = FLT_ERR_WRITE;

cleanup:
    hostFree(text, __LINE__, XBM_CODEC_TAG);
    return result;
}
