/*
 * Turns a netpbm file held whole in memory into a Picture. One Scanner walks the text from behind
 * the magic number, and its position carries over from the header to the pixel data: plain formats
 * go on reading tokens through it, raw ones take their bytes from there directly. Bitmaps become
 * packed rows, grey and colour 16-bit samples beside their maxval.
 */
#include "netpbm_reader.h"

#include <algorithm>
#include <cstdint>

namespace {

// The netpbm header and the plain formats' numbers: white space and "#" comments between tokens.
struct Scanner {
    const std::string& text;
    size_t at = 0;

    void skipSpace()
    {
        while (at < text.size()) {
            const char c = text[at];
            if (c == '#') {
                while (at < text.size() && text[at] != '\n' && text[at] != '\r') ++at;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                ++at;
            } else {
                break;
            }
        }
    }
    // An unsigned decimal number of at most limit; false when there is none or it is larger.
    bool number(uint32_t limit, uint32_t* value)
    {
        skipSpace();
        if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
        uint64_t v = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            v = v * 10 + static_cast<uint32_t>(text[at++] - '0');
            // Tested after each digit, so a long run of digits is refused before v can overflow
            // its 64 bits.
            if (v > limit) return false;
        }
        *value = static_cast<uint32_t>(v);
        return true;
    }
    // A plain PBM pixel: a single 0 or 1, digits need not be separated.
    bool bit(uint8_t* value)
    {
        skipSpace();
        if (at >= text.size() || (text[at] != '0' && text[at] != '1')) return false;
        *value = static_cast<uint8_t>(text[at++] - '0');
        return true;
    }
};

}  // namespace

bool readNetpbm(const std::string& bytes, Picture* picture, std::string* error)
{
    // The caller must have recognised the magic number already: only its digit is read here, to
    // choose the format.
    const char type = bytes[1];
    Scanner scan{bytes, 2};
    uint32_t width = 0, height = 0, maxval = 1;
    if (!scan.number(INT32_MAX, &width) || !scan.number(INT32_MAX, &height)) {
        *error = "no valid width and height in the netpbm header";
        return false;
    }
    const bool bilevel = type == '1' || type == '4';
    if (!bilevel && (!scan.number(65535, &maxval) || maxval == 0)) {
        *error = "no valid maxval (1 to 65535) in the netpbm header";
        return false;
    }
    // Multiplied in 64 bits, where two values up to INT32_MAX cannot overflow; the sizes computed
    // below rely on this bound.
    if (uint64_t{width} * height > kMaxPicturePixels) {
        *error = "the picture is too large";
        return false;
    }
    // Filled in before the pixel data is checked, so after a false return the picture may be half
    // set and must not be used.
    picture->width = static_cast<int32_t>(width);
    picture->height = static_cast<int32_t>(height);
    picture->maxval = maxval;
    const size_t rowBytes = packedRowBytes(width);
    const size_t channels = type == '3' || type == '6' ? 3 : 1;
    const size_t sampleCount = static_cast<size_t>(width) * height * channels;
    const bool raw = type >= '4';
    const char* truncated = "the picture data ends early";

    if (raw) {
        // Exactly one white-space byte separates the header from the raster.
        if (scan.at >= bytes.size()) {
            *error = truncated;
            return false;
        }
        // Not skipSpace: a raster may begin with a byte such as 0x20 or 0x23, which would be taken
        // for a blank or a comment.
        ++scan.at;
    }
    const size_t left = bytes.size() - std::min(scan.at, bytes.size());
    const unsigned char* raster = reinterpret_cast<const unsigned char*>(bytes.data()) + scan.at;

    if (bilevel) {
        picture->kind = PictureKind::Bilevel;
        if (raw) {
            if (left < rowBytes * height) {
                *error = truncated;
                return false;
            }
            picture->packed.assign(raster, raster + rowBytes * height);
            return true;
        }
        if (left < static_cast<size_t>(width) * height) {  // a digit per pixel at least
            *error = truncated;
            return false;
        }
        picture->packed.assign(rowBytes * height, 0);
        for (size_t y = 0; y < height; ++y) {
            for (size_t x = 0; x < width; ++x) {
                uint8_t b = 0;
                if (!scan.bit(&b)) {
                    *error = truncated;
                    return false;
                }
                // The rows start out as zeros, so only the 1 pixels are written.
                if (b) setPackedPixel(picture->packed.data() + y * rowBytes, x);
            }
        }
        return true;
    }

    picture->kind = channels == 3 ? PictureKind::Colour : PictureKind::Grey;
    const size_t sampleBytes = maxval > 255 ? 2 : 1;
    // A plain sample takes at least one digit, so this is a lower bound for plain data; it stops a
    // short file with a huge header before the samples are allocated.
    if (left < sampleCount * (raw ? sampleBytes : 1)) {
        *error = truncated;
        return false;
    }
    picture->samples.resize(sampleCount);
    for (size_t i = 0; i < sampleCount; ++i) {
        uint32_t v = 0;
        if (raw) {
            // Two-byte samples have the high byte first: 0x01 0x2C gives 300.
            v = sampleBytes == 2 ? (uint32_t{raster[2 * i]} << 8) | raster[2 * i + 1] : raster[i];
        } else if (!scan.number(65535, &v)) {
            *error = truncated;
            return false;
        }
        // Keeps every sample within maxval: with a maxval of 100, a stored 200 becomes 100.
        if (v > maxval) v = maxval;
        picture->samples[i] = static_cast<uint16_t>(v);
    }
    return true;
}
