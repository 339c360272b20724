// A picture as the reference host hands it to the filter's save: packed 1-bit rows, leftmost
// pixel in bit 7, 1 = black, rendered one at a time from the input as the save asks for them
// (RowSource), or, where the input cannot give them in order, held whole (Picture); and the
// sinks that take a picture row by row (RowSink).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Larger pictures are refused rather than risked, whichever way they are read: held whole (an
// interlaced PNG, the Windows build's PNG) one takes 256 MiB, and a limit that depended on the
// way would take a file on one system and refuse it on the other.
constexpr uint64_t kMaxPicturePixels = uint64_t{1} << 31;

// The bytes of one packed row.
inline size_t packedRowBytes(uint64_t width)
{
    return static_cast<size_t>((width + 7) / 8);
}

// The bits of a packed row's last byte that hold pixels of a picture width pixels wide (width >
// 0), the leftmost in bit 7. The others are padding, which a PBM reader expects clear.
constexpr uint8_t lastByteMask(int64_t width)
{
    return static_cast<uint8_t>(0xFF00u >> (((width - 1) & 7) + 1));
}
static_assert(lastByteMask(1) == 0x80 && lastByteMask(8) == 0xFF && lastByteMask(12) == 0xF0,
              "the pixels of the last byte");

// Sets pixel x of a packed row: black.
inline void setPackedPixel(uint8_t* row, size_t x)
{
    row[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
}

// A picture held whole, as packed rows.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> packed;  // height rows of packedRowBytes(width)
};

// The rows of a picture whose header has been read, in order from the top. The input is read as
// the rows are taken, so a fault in its data is found only then: nextRow fails and error() says
// what was wrong, in the words of the file's reader.
class RowSource {
public:
    virtual ~RowSource() = default;
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // Renders the next row into row, packedRowBytes(width()) bytes. False when the input fails.
    virtual bool nextRow(uint8_t* row) = 0;
    // Row y of a picture held whole, or null when the rows come only in order.
    virtual const uint8_t* heldRow(int32_t /*y*/) const { return nullptr; }
    const std::string& error() const { return error_; }

protected:
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::string error_;
};

// Receives a picture row by row, top row first. Rows are (width + 7) / 8 bytes, leftmost pixel in
// bit 7 of the first byte, a set bit meaning black; the bits behind the last pixel are clear.
class RowSink {
public:
    virtual ~RowSink() = default;
    // False, with a message, when the sink cannot take a picture of this size.
    virtual bool begin(int32_t width, int32_t height, std::string* error) = 0;
    // False, with a message, when the row cannot be stored; the load then stops.
    virtual bool row(const uint8_t* bits, int32_t index, std::string* error) = 0;
    // Called once every row has arrived.
    virtual bool finish(std::string* error) = 0;
    // The name under which the sink's own failures are reported; empty: the input's.
    virtual std::string shownName() const { return std::string(); }
};

// The rows of a picture held whole; every row may be taken at any time.
class HeldPicture : public RowSource {
public:
    explicit HeldPicture(Picture picture);
    bool nextRow(uint8_t* row) override;
    const uint8_t* heldRow(int32_t y) const override;

private:
    Picture picture_;
    int32_t next_ = 0;
};
