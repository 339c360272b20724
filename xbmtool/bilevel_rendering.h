// Rendering at 1 bit per pixel, as the host hands a picture to the filter: packed rows (picture.h)
// in which a set bit is a dark pixel. Grey and colour are thresholded at half intensity, colour by
// its Rec. 601 luma; a pixel with alpha is composited over white first, so that a transparent
// pixel is background, not ink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture.h"

// The picture's packed rows: a bilevel picture's own, any other's rendered from its samples.
std::vector<uint8_t> renderBilevel(const Picture& picture);

// Renders count 8-bit RGBA pixels into the packed row at x0, x0 + dx, x0 + 2 dx, ... (a row of an
// interlaced pass holds every dx-th pixel): the dark ones are set, the others left as they are.
void renderRgbaPixels(const uint8_t* rgba, size_t count, size_t x0, size_t dx, uint8_t* row);
