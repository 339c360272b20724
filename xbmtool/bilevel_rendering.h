// Rendering at 1 bit per pixel, as the host hands a picture to the filter: packed rows (picture.h)
// in which a set bit is a dark pixel. Grey and colour are thresholded at half intensity, colour by
// its Rec. 601 luma; a pixel with alpha is composited over white first, so that a transparent
// pixel is background, not ink. The readers render a row at a time, as they read it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "picture.h"

// Rec. 601 luma weights, in thousandths.
constexpr uint64_t kRedWeight = 299;
constexpr uint64_t kGreenWeight = 587;
constexpr uint64_t kBlueWeight = 114;

// A grey sample of at most maxval is dark below half of it.
inline bool greyIsDark(uint32_t sample, uint32_t maxval)
{
    return 2 * uint64_t{sample} < maxval;
}

// Red, green and blue samples of at most maxval are dark when their luma is below half of it.
inline bool colourIsDark(uint32_t red, uint32_t green, uint32_t blue, uint32_t maxval)
{
    const uint64_t luma = kRedWeight * red + kGreenWeight * green + kBlueWeight * blue;
    return 2 * luma < 1000 * uint64_t{maxval};
}

// Builds a packed row from its pixels, left to right, storing each byte once its eight pixels
// are known (the padding bits of the last one clear): the row need not be cleared first, and a
// row is touched only as far as its pixels arrive.
class RowPacker {
public:
    explicit RowPacker(uint8_t* row) : row_(row) {}
    void put(bool dark)
    {
        if (dark) bits_ |= static_cast<uint8_t>(0x80u >> (x_ % 8));
        if (++x_ % 8 == 0) {
            row_[x_ / 8 - 1] = bits_;
            bits_ = 0;
        }
    }
    // Stores the last, partly filled byte.
    void finish()
    {
        if (x_ % 8 != 0) row_[x_ / 8] = bits_;
    }

private:
    uint8_t* row_;
    size_t x_ = 0;
    uint8_t bits_ = 0;
};

// Renders count 8-bit RGBA pixels into the packed row at x0, x0 + dx, x0 + 2 dx, ... (a row of an
// interlaced pass holds every dx-th pixel): the dark ones are set, the others left as they are.
void renderRgbaPixels(const uint8_t* rgba, size_t count, size_t x0, size_t dx, uint8_t* row);
