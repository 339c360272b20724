// The netpbm formats as the reference host reads them: PBM (P1 plain, P4 raw), PGM (P2, P5) and
// PPM (P3, P6), with a maxval of up to 65535 (two bytes a sample in the raw formats above 255).
#pragma once

#include <string>

#include "picture.h"

// Reads bytes, a whole file that opens with a magic number "P1" to "P6". A bilevel picture keeps
// its packed rows; grey and colour keep their samples, each clamped to the maxval. False, with a
// message, for a header without a valid size or maxval, a picture of more than kMaxPicturePixels,
// or data that ends early.
bool readNetpbm(const std::string& bytes, Picture* picture, std::string* error);
