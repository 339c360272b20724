// Tells a picture's format from its first bytes, so that a file whose extension is missing or
// wrong (a PNG saved as x.pbm) is still read for what it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The name of the format that bytes open with, by the first bytes of picture_formats.def: "xbm"
// for text that opens with "#define" (after blanks and C comments), "pbm", "pgm" or "ppm" for the
// netpbm magic numbers P1 to P6, "png" for the PNG signature; empty otherwise.
std::string sniffFormat(const unsigned char* bytes, size_t count);

// The same as sniffFormat for the first bytes of the file at path; empty when it cannot be read.
std::string sniffFileFormat(const std::string& path);

// What the header of a PBM, PGM, PPM or PNG picture says.
struct PictureFacts {
    std::string format;  // "pbm", "pgm", "ppm" or "png"
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;  // bits per sample times samples per pixel (alpha included)
    bool plain = false;         // netpbm: the plain (text) form, P1 to P3; else raw
    uint32_t maxval = 0;        // PGM, PPM: the largest sample value; else 0
    uint32_t colourType = 0;    // PNG: the image header's colour type (0, 2, 3, 4 or 6)
    uint32_t bitDepth = 0;      // PNG: bits per sample, or per palette index
};

// A PNG colour type's name: "grey", "RGB", "palette", "grey and alpha", "RGB and alpha", or as a
// JSON value (key): "grey", "rgb", "palette", "grey-alpha", "rgb-alpha"; empty for another number.
const char* pngColourTypeName(uint32_t colourType, bool key);

// Reads the header of the regular file at path, which sniffFileFormat found to be format. False,
// with a message, when the header is cut short or holds no valid size.
bool readPictureFacts(const std::string& path, const std::string& format, PictureFacts* facts,
                      std::string* error);
