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
};

// Reads the header of the regular file at path, which sniffFileFormat found to be format. False,
// with a message, when the header is cut short or holds no valid size.
bool readPictureFacts(const std::string& path, const std::string& format, PictureFacts* facts,
                      std::string* error);
