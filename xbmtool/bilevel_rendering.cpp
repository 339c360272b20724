/*
 * Thresholds RGBA pixels into a packed row, setting the bits of dark pixels and clearing none.
 */
#include "bilevel_rendering.h"

namespace {

bool rgbaIsDark(const uint8_t* rgba)
{
    const uint32_t alpha = rgba[3];
    uint64_t luma = 0;
    const uint64_t weights[3] = {kRedWeight, kGreenWeight, kBlueWeight};
    for (size_t c = 0; c < 3; ++c) {
        // Adding 127 rounds to the nearest value: black at alpha 128 gives (0 + 255 * 127 + 127) /
        // 255 = 127, and 2 * 127000 is below 255000, so it is dark.
        const uint32_t v = (rgba[c] * alpha + 255 * (255 - alpha) + 127) / 255;
        luma += weights[c] * v;
    }
    return 2 * luma < 1000 * 255;
}

}  // namespace

void renderRgbaPixels(const uint8_t* rgba, size_t count, size_t x0, size_t dx, uint8_t* row)
{
    for (size_t i = 0; i < count; ++i) {
        if (rgbaIsDark(rgba + 4 * i)) setPackedPixel(row, x0 + i * dx);
    }
}
