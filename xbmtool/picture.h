// A picture as the reference host holds it before the filter saves it as XBM: packed 1-bit rows,
// or grey or colour samples as a netpbm file gives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Larger pictures are refused rather than risked: the host holds its picture whole.
constexpr uint64_t kMaxPicturePixels = uint64_t{1} << 31;

enum class PictureKind {
    Bilevel,  // packed rows of (width + 7) / 8 bytes, leftmost pixel in bit 7, 1 = black
    Grey,     // one sample per pixel, 0 = black, maxval = white
    Colour,   // three samples per pixel (red, green, blue)
};

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    PictureKind kind = PictureKind::Bilevel;
    uint32_t maxval = 1;
    std::vector<uint8_t> packed;     // Bilevel
    std::vector<uint16_t> samples;   // Grey and Colour, row by row
};

// The bytes of one packed row.
inline size_t packedRowBytes(uint64_t width)
{
    return static_cast<size_t>((width + 7) / 8);
}

// Sets pixel x of a packed row: black.
inline void setPackedPixel(uint8_t* row, size_t x)
{
    row[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
}
