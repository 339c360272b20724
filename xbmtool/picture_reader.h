// The reference host's own pictures, as it holds them before the filter saves one as XBM: PBM
// (P1, P4), PGM (P2, P5) and PPM (P3, P6) through a small parser of the tool's own, and PNG
// through libpng (natively) or stb_image (the Windows build).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class PictureKind {
    Bilevel,  // packed rows of (width + 7) / 8 bytes, leftmost pixel in bit 7, 1 = black
    Grey,     // one sample per pixel, 0 = black, maxval = white
    Colour,   // three samples per pixel (red, green, blue)
};

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    PictureKind kind = PictureKind::Bilevel;
    uint32_t maxval = 1;
    std::vector<uint8_t> packed;     // Bilevel
    std::vector<uint16_t> samples;   // Grey and Colour, row by row
};

// Reads the picture at path. format is "pbm", "pgm", "ppm", "png" or empty (by the file's first
// bytes); the three netpbm formats are told apart by their magic number, whichever was named.
// False, with a message, when the file cannot be read or is no such picture.
bool readPicture(const std::string& path, const std::string& format, Picture* picture,
                 std::string* error);

// Renders the picture at 1 bit per pixel into rows of (width + 7) / 8 bytes, leftmost pixel in
// bit 7, set bits dark: grey and colour are thresholded at half intensity (colour by its luma).
std::vector<uint8_t> renderBilevel(const Picture& picture);
