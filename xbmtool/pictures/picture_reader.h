// The reference host's own pictures, opened for the filter's save: PBM (P1, P4), PGM (P2, P5) and
// PPM (P3, P6) through a small parser of the tool's own (netpbm_reader.h), and PNG through libpng
// natively or stb_image on the Windows build (png_reader.h). Only the header is read when the
// picture is opened; its rows are read and rendered at 1 bit per pixel as the save takes them,
// so that memory stays flat whatever the picture's size (where a format allows it: see
// png_reader.h).
#pragma once

#include <memory>
#include <string>

#include "pictures/bilevel_rendering.h"
#include "pictures/picture.h"

// Opens the picture at path ("-": standard input) and reads its header. format is "pbm", "pgm",
// "ppm", "png" or empty (by the file's first bytes); the three netpbm formats are told apart by
// their magic number, whichever was named. rendering says how grey and colour become black and
// white. Null, with a message, when the file cannot be read or
// is no such picture.
std::unique_ptr<RowSource> openPicture(const std::string& path, const std::string& format,
                                       const RenderOptions& rendering, std::string* error);
