// The netpbm formats as the reference host reads them: PBM (P1 plain, P4 raw), PGM (P2, P5) and
// PPM (P3, P6), with a maxval of up to 65535 (two bytes a sample in the raw formats above 255).
#pragma once

#include <memory>
#include <string>

#include "pictures/bilevel_rendering.h"
#include "pictures/input_stream.h"
#include "pictures/picture.h"

// The most bytes that a netpbm header may take, from its magic number through its last number,
// comments and blanks included; a longer one is refused with kNetpbmHeaderTooLong, by every verb
// (so that an endless comment or blank run on a pipe is not read forever).
constexpr size_t kNetpbmHeaderLimit = 64 * 1024;
constexpr const char* kNetpbmHeaderTooLong =
    "the netpbm header is longer than 65536 bytes (comments included)";

// Reads the header of the picture in, which opens with a magic number "P1" to "P6", and returns
// its rows: a raw PBM's as the file holds them, any other's rendered at 1 bit per pixel
// (bilevel_rendering.h) from its samples as rendering asks, each clamped to the maxval. Null, with a message, for a
// header without a valid size or maxval or longer than kNetpbmHeaderLimit, or a picture of more
// than kMaxPicturePixels. Data that
// ends early is found when its row is taken.
std::unique_ptr<RowSource> openNetpbm(std::unique_ptr<InputStream> in,
                                      const RenderOptions& rendering, std::string* error);
