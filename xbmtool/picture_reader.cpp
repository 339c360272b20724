#include "picture_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#if defined(XBMTOOL_USE_LIBPNG)
#include <png.h>
#elif defined(XBMTOOL_USE_STB)
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>
#endif

namespace {

// Larger pictures are refused rather than risked: the host holds its picture whole.
constexpr uint64_t kMaxPixels = uint64_t{1} << 31;

bool readWholeFile(const std::string& path, std::string* bytes, std::string* error)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        *error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes->append(buffer, n);
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) *error = "cannot read the file";
    return !failed;
}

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

bool readNetpbm(const std::string& bytes, Picture* picture, std::string* error)
{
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
    if (uint64_t{width} * height > kMaxPixels) {
        *error = "the picture is too large";
        return false;
    }
    picture->width = static_cast<int32_t>(width);
    picture->height = static_cast<int32_t>(height);
    picture->maxval = maxval;
    const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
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
                if (b) picture->packed[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
            }
        }
        return true;
    }

    picture->kind = channels == 3 ? PictureKind::Colour : PictureKind::Grey;
    const size_t sampleBytes = maxval > 255 ? 2 : 1;
    if (left < sampleCount * (raw ? sampleBytes : 1)) {
        *error = truncated;
        return false;
    }
    picture->samples.resize(sampleCount);
    for (size_t i = 0; i < sampleCount; ++i) {
        uint32_t v = 0;
        if (raw) {
            v = sampleBytes == 2 ? (uint32_t{raster[2 * i]} << 8) | raster[2 * i + 1] : raster[i];
        } else if (!scan.number(65535, &v)) {
            *error = truncated;
            return false;
        }
        if (v > maxval) v = maxval;
        picture->samples[i] = static_cast<uint16_t>(v);
    }
    return true;
}

bool isPng(const std::string& bytes)
{
    return bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
}

// RGBA of 8 bits per sample, composited over white: a transparent pixel is background, not ink.
bool takeRgba(const uint8_t* rgba, uint32_t width, uint32_t height, Picture* picture)
{
    picture->width = static_cast<int32_t>(width);
    picture->height = static_cast<int32_t>(height);
    picture->kind = PictureKind::Colour;
    picture->maxval = 255;
    const size_t pixels = static_cast<size_t>(width) * height;
    picture->samples.resize(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        const uint32_t alpha = rgba[4 * i + 3];
        for (size_t c = 0; c < 3; ++c) {
            const uint32_t v = rgba[4 * i + c];
            picture->samples[3 * i + c] = static_cast<uint16_t>((v * alpha + 255 * (255 - alpha) + 127) / 255);
        }
    }
    return true;
}

bool readPng(const std::string& bytes, Picture* picture, std::string* error)
{
#if defined(XBMTOOL_USE_LIBPNG)
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        *error = std::string("not a readable PNG: ") + image.message;
        return false;
    }
    if (uint64_t{image.width} * image.height > kMaxPixels) {
        png_image_free(&image);
        *error = "the picture is too large";
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        *error = std::string("not a readable PNG: ") + image.message;
        png_image_free(&image);
        return false;
    }
    return takeRgba(rgba.data(), image.width, image.height, picture);
#elif defined(XBMTOOL_USE_STB)
    int width = 0, height = 0, channels = 0;
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        *error = "the file is too large";
        return false;
    }
    uint8_t* rgba = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                          static_cast<int>(bytes.size()), &width, &height,
                                          &channels, 4);
    if (rgba == nullptr) {
        *error = std::string("not a readable PNG: ") + stbi_failure_reason();
        return false;
    }
    takeRgba(rgba, static_cast<uint32_t>(width), static_cast<uint32_t>(height), picture);
    stbi_image_free(rgba);
    return true;
#else
    (void)bytes;
    (void)picture;
    *error = "this build reads no PNG";
    return false;
#endif
}

}  // namespace

bool readPicture(const std::string& path, const std::string& format, Picture* picture,
                 std::string* error)
{
    std::string bytes;
    if (!readWholeFile(path, &bytes, error)) return false;
    const bool netpbm = bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6';
    if (format == "png" || (format.empty() && isPng(bytes))) {
        if (!isPng(bytes)) {
            *error = "not a PNG file";
            return false;
        }
        return readPng(bytes, picture, error);
    }
    if (format == "pbm" || format == "pgm" || format == "ppm" || format == "pnm" || format.empty()) {
        if (!netpbm) {
            *error = "not a PBM, PGM or PPM file";
            return false;
        }
        return readNetpbm(bytes, picture, error);
    }
    *error = "cannot read \"" + format + "\" pictures (pbm, pgm, ppm or png)";
    return false;
}

std::vector<uint8_t> renderBilevel(const Picture& picture)
{
    if (picture.kind == PictureKind::Bilevel) return picture.packed;
    const size_t width = static_cast<size_t>(picture.width);
    const size_t rowBytes = (width + 7) / 8;
    std::vector<uint8_t> rows(rowBytes * static_cast<size_t>(picture.height), 0);
    const uint64_t maxval = picture.maxval;
    const uint16_t* s = picture.samples.data();
    for (size_t y = 0; y < static_cast<size_t>(picture.height); ++y) {
        uint8_t* row = rows.data() + y * rowBytes;
        for (size_t x = 0; x < width; ++x) {
            bool dark;
            if (picture.kind == PictureKind::Grey) {
                dark = 2 * uint64_t{*s++} < maxval;
            } else {
                // Rec. 601 luma, in thousandths, against half of maxval.
                const uint64_t luma = 299 * uint64_t{s[0]} + 587 * uint64_t{s[1]} + 114 * uint64_t{s[2]};
                s += 3;
                dark = 2 * luma < 1000 * maxval;
            }
            if (dark) row[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
        }
    }
    return rows;
}
