// The reference host's own pictures, read before the filter saves one as XBM: PBM (P1, P4), PGM
// (P2, P5) and PPM (P3, P6) through a small parser of the tool's own (netpbm_reader.h), and PNG
// through libpng natively or stb_image on the Windows build (png_reader.h).
#pragma once

#include <string>

#include "picture.h"

// Reads the picture at path ("-": standard input). format is "pbm", "pgm", "ppm", "png" or empty
// (by the file's first bytes); the three netpbm formats are told apart by their magic number,
// whichever was named. False, with a message, when the file cannot be read or is no such picture.
bool readPicture(const std::string& path, const std::string& format, Picture* picture,
                 std::string* error);
