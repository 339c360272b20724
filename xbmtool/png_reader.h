// PNG input, kept only as its 1-bit rendering (bilevel_rendering.h): natively through libpng, a
// row at a time, so that memory stays at one eighth of a byte per pixel whatever the PNG's depth;
// on the Windows build, which has no libpng, through the header-only stb_image, whole.
#pragma once

#include <string>

#include "picture.h"

// Reads bytes, a whole file that opens with the PNG signature, into a bilevel picture. A file
// whose declared size its compressed data cannot hold is refused before anything is allocated for
// it. False, with a message, when the file is no readable PNG.
bool readPng(const std::string& bytes, Picture* picture, std::string* error);
