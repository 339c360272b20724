// PNG input, rendered at 1 bit per pixel (bilevel_rendering.h). Natively through libpng: a
// picture that is not interlaced is read and rendered a row at a time as the save takes it, so
// that memory stays at one row whatever the PNG's size and depth; an interlaced (Adam7) one
// arrives pass by pass, every pass spread over the whole picture, so it is held whole, at one
// bit per pixel. The Windows build, which has no libpng, reads it through the header-only
// stb_image, which decodes only whole pictures: there the file and its rendering are held whole.
#pragma once

#include <memory>
#include <string>

#include "pictures/bilevel_rendering.h"
#include "pictures/input_stream.h"
#include "pictures/picture.h"

// Reads the header of in, which opens with the PNG signature, and returns its rows. A regular
// file whose declared size its compressed data cannot hold is refused before anything is
// allocated for it; from a pipe, whose length is unknown, such a picture costs no more than the
// rows that it does hold, and fails when its data ends. Null, with a message, when the file is no
// readable PNG.
std::unique_ptr<RowSource> openPng(std::unique_ptr<InputStream> in,
                                   const RenderOptions& rendering, std::string* error);
