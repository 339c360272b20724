#include "picture_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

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
    // "-" is standard input, read as it comes: it needs no named copy.
    const bool standardInput = path == "-";
#if defined(_WIN32)
    if (standardInput) _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::FILE* in = standardInput ? stdin : std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        *error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes->append(buffer, n);
    const bool failed = std::ferror(in) != 0;
    const int readError = errno;
    if (!standardInput) std::fclose(in);
    if (failed) *error = std::string("cannot read the file: ") + std::strerror(readError);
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

uint32_t bigEndian32(const std::string& bytes, size_t at)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A PNG declares its size in IHDR, long before its pixels. Deflate cannot expand data more than
// about 1032 times, so a picture whose rows (at their declared depth, a filter byte each) need
// more than that many times the compressed bytes that the file holds is refused before anything
// is allocated for it.
bool pngSizeIsPlausible(const std::string& bytes, std::string* error)
{
    if (bytes.size() < 33 || bigEndian32(bytes, 12) != 0x49484452u) {  // "IHDR"
        *error = "not a readable PNG: no image header";
        return false;
    }
    const uint64_t width = bigEndian32(bytes, 16);
    const uint64_t height = bigEndian32(bytes, 20);
    const uint32_t depth = static_cast<unsigned char>(bytes[24]);
    const uint32_t colourType = static_cast<unsigned char>(bytes[25]);
    const uint32_t channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    uint64_t compressed = 0;
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const uint64_t length = bigEndian32(bytes, at);
        if (bigEndian32(bytes, at + 4) == 0x49444154u) compressed += length;  // "IDAT"
        at += 12 + static_cast<size_t>(std::min<uint64_t>(length, bytes.size()));
    }
    const uint64_t rowBytes = 1 + (width * depth * channels + 7) / 8;
    if (width * height > kMaxPixels || height * rowBytes > 1032 * compressed + 1024) {
        *error = "declares " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels, more than its " + std::to_string(compressed) +
                 " bytes of compressed data can hold";
        return false;
    }
    return true;
}

// Dark or light, as renderBilevel judges a colour: composited over white (a transparent pixel is
// background, not ink), then Rec. 601 luma against half intensity.
bool rgbaIsDark(const uint8_t* rgba)
{
    const uint32_t alpha = rgba[3];
    uint64_t luma = 0;
    const uint32_t weights[3] = {299, 587, 114};
    for (size_t c = 0; c < 3; ++c) {
        const uint32_t v = (rgba[c] * alpha + 255 * (255 - alpha) + 127) / 255;
        luma += uint64_t{weights[c]} * v;
    }
    return 2 * luma < 1000 * 255;
}

#if defined(XBMTOOL_USE_LIBPNG)
struct PngSource {
    const std::string* bytes;
    size_t at;
};

void readPngBytes(png_structp png, png_bytep out, png_size_t count)
{
    PngSource* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->bytes->size() - source->at) png_error(png, "the file ends early");
    std::memcpy(out, source->bytes->data() + source->at, count);
    source->at += count;
}

void pngError(png_structp png, png_const_charp message)
{
    std::string* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = std::string("not a readable PNG: ") + message;
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Reads the PNG a row at a time, interlaced passes included, and keeps only its 1-bit
// rendering: memory stays at one eighth of a byte per pixel whatever the PNG's depth.
bool readPngRows(const std::string& bytes, Picture* picture, std::string* error)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, error, pngError, pngWarning);
    if (png == nullptr) {
        *error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    PngSource source{&bytes, 0};
    std::vector<uint8_t> rgba;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (error->empty()) *error = "not a readable PNG";
        return false;
    }
    png_set_read_fn(png, &source, readPngBytes);
    png_read_info(png, info);
    const uint32_t width = png_get_image_width(png, info);
    const uint32_t height = png_get_image_height(png, info);
    // Every kind of PNG becomes 8-bit RGBA rows.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);

    picture->width = static_cast<int32_t>(width);
    picture->height = static_cast<int32_t>(height);
    picture->kind = PictureKind::Bilevel;
    const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
    picture->packed.assign(rowBytes * height, 0);
    rgba.resize(static_cast<size_t>(width) * 4);

    // Without libpng's interlace handling, an interlaced picture arrives pass by pass, each row
    // holding every stepX-th pixel of every stepY-th row; the rendering puts each pixel in place.
    const bool interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
    const int passes = interlaced ? 7 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const uint32_t x0 = interlaced ? PNG_PASS_START_COL(pass) : 0;
        const uint32_t y0 = interlaced ? PNG_PASS_START_ROW(pass) : 0;
        const uint32_t dx = interlaced ? 1u << PNG_PASS_COL_SHIFT(pass) : 1;
        const uint32_t dy = interlaced ? 1u << PNG_PASS_ROW_SHIFT(pass) : 1;
        const uint32_t cols = interlaced ? PNG_PASS_COLS(width, pass) : width;
        const uint32_t rows = interlaced ? PNG_PASS_ROWS(height, pass) : height;
        if (cols == 0 || rows == 0) continue;
        for (uint32_t r = 0; r < rows; ++r) {
            png_read_row(png, rgba.data(), nullptr);
            uint8_t* out = picture->packed.data() + static_cast<size_t>(y0 + r * dy) * rowBytes;
            for (uint32_t i = 0; i < cols; ++i) {
                const uint32_t x = x0 + i * dx;
                if (rgbaIsDark(rgba.data() + 4 * static_cast<size_t>(i))) {
                    out[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
                }
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}
#endif

bool readPng(const std::string& bytes, Picture* picture, std::string* error)
{
    if (!pngSizeIsPlausible(bytes, error)) return false;
#if defined(XBMTOOL_USE_LIBPNG)
    return readPngRows(bytes, picture, error);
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
    // Only the 1-bit rendering is kept, as on the native build.
    picture->width = width;
    picture->height = height;
    picture->kind = PictureKind::Bilevel;
    const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
    picture->packed.assign(rowBytes * static_cast<size_t>(height), 0);
    for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
        for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
            if (rgbaIsDark(rgba + 4 * (y * static_cast<size_t>(width) + x))) {
                picture->packed[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
            }
        }
    }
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
