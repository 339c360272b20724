#include "bilevel_rendering.h"

namespace {

// Rec. 601 luma weights, in thousandths.
constexpr uint64_t kRedWeight = 299;
constexpr uint64_t kGreenWeight = 587;
constexpr uint64_t kBlueWeight = 114;

bool rgbaIsDark(const uint8_t* rgba)
{
    const uint32_t alpha = rgba[3];
    uint64_t luma = 0;
    const uint64_t weights[3] = {kRedWeight, kGreenWeight, kBlueWeight};
    for (size_t c = 0; c < 3; ++c) {
        const uint32_t v = (rgba[c] * alpha + 255 * (255 - alpha) + 127) / 255;
        luma += weights[c] * v;
    }
    return 2 * luma < 1000 * 255;
}

}  // namespace

std::vector<uint8_t> renderBilevel(const Picture& picture)
{
    if (picture.kind == PictureKind::Bilevel) return picture.packed;
    const size_t width = static_cast<size_t>(picture.width);
    const size_t rowBytes = packedRowBytes(width);
    std::vector<uint8_t> rows(rowBytes * static_cast<size_t>(picture.height), 0);
    const uint64_t maxval = picture.maxval;
    const uint16_t* s = picture.samples.data();
    for (size_t y = 0; y < static_cast<size_t>(picture.height); ++y) {
        uint8_t* row = rows.data() + y * rowBytes;
        for (size_t x = 0; x < width; ++x) {
            bool dark;
            if (picture.kind == PictureKind::Grey) {
                dark = 2 * uint64_t{*s++} < maxval;
            } else {
                const uint64_t luma =
                    kRedWeight * s[0] + kGreenWeight * s[1] + kBlueWeight * s[2];
                s += 3;
                dark = 2 * luma < 1000 * maxval;
            }
            if (dark) setPackedPixel(row, x);
        }
    }
    return rows;
}

void renderRgbaPixels(const uint8_t* rgba, size_t count, size_t x0, size_t dx, uint8_t* row)
{
    for (size_t i = 0; i < count; ++i) {
        if (rgbaIsDark(rgba + 4 * i)) setPackedPixel(row, x0 + i * dx);
    }
}
