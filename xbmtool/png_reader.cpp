#include "png_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "bilevel_rendering.h"

#if defined(XBMTOOL_USE_LIBPNG)
#include <png.h>

#include <csetjmp>
#elif defined(XBMTOOL_USE_STB)
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>
#endif

namespace {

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
    if (width * height > kMaxPicturePixels || height * rowBytes > 1032 * compressed + 1024) {
        *error = "declares " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels, more than its " + std::to_string(compressed) +
                 " bytes of compressed data can hold";
        return false;
    }
    return true;
}

#if defined(XBMTOOL_USE_LIBPNG)

// libpng reports errors by longjmp. Every call into it that can fail goes through one of the
// small functions below, which call setjmp themselves and hold nothing that needs destroying or
// changes between setjmp and the call: what they work on is this record, outside their frames,
// and the buffers they fill are allocated before they are called. The error handler keeps
// libpng's message in a fixed buffer, so that nothing is allocated on the way to the longjmp.
struct PngRead {
    const std::string* bytes = nullptr;
    size_t at = 0;  // the next byte that libpng reads
    png_structp png = nullptr;
    png_infop info = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    bool interlaced = false;
    char message[200] = "";

    PngRead() = default;
    PngRead(const PngRead&) = delete;
    PngRead& operator=(const PngRead&) = delete;
    ~PngRead()
    {
        if (png != nullptr) png_destroy_read_struct(&png, &info, nullptr);
    }
};

void onError(png_structp png, png_const_charp message)
{
    auto* read = static_cast<PngRead*>(png_get_error_ptr(png));
    std::snprintf(read->message, sizeof read->message, "%s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void readBytes(png_structp png, png_bytep out, png_size_t count)
{
    auto* read = static_cast<PngRead*>(png_get_io_ptr(png));
    if (count > read->bytes->size() - read->at) png_error(png, "the file ends early");
    std::memcpy(out, read->bytes->data() + read->at, count);
    read->at += count;
}

std::string failureOf(const PngRead& read)
{
    return read.message[0] != '\0' ? std::string("not a readable PNG: ") + read.message
                                   : std::string("not a readable PNG");
}

bool readHead(PngRead* r)
{
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_set_read_fn(r->png, r, readBytes);
    png_read_info(r->png, r->info);
    r->width = png_get_image_width(r->png, r->info);
    r->height = png_get_image_height(r->png, r->info);
    r->interlaced = png_get_interlace_type(r->png, r->info) == PNG_INTERLACE_ADAM7;
    // Every kind of PNG becomes 8-bit RGBA rows.
    png_set_expand(r->png);
    png_set_strip_16(r->png);
    png_set_gray_to_rgb(r->png);
    png_set_add_alpha(r->png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(r->png, r->info);
    return true;
}

bool readRow(PngRead* r, png_bytep rgba)
{
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_read_row(r->png, rgba, nullptr);
    return true;
}

bool readPngRows(const std::string& bytes, Picture* picture, std::string* error)
{
    PngRead r;
    r.bytes = &bytes;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, onError, onWarning);
    if (r.png == nullptr) {
        *error = "out of memory";
        return false;
    }
    r.info = png_create_info_struct(r.png);
    if (r.info == nullptr || !readHead(&r)) {
        *error = failureOf(r);
        return false;
    }

    picture->width = static_cast<int32_t>(r.width);
    picture->height = static_cast<int32_t>(r.height);
    picture->kind = PictureKind::Bilevel;
    const size_t rowBytes = packedRowBytes(r.width);
    picture->packed.assign(rowBytes * r.height, 0);
    std::vector<png_byte> rgba(static_cast<size_t>(r.width) * 4);

    // Without libpng's interlace handling, an interlaced picture arrives pass by pass, each row
    // holding every dx-th pixel of every dy-th row; the rendering puts each pixel in place.
    const int passes = r.interlaced ? 7 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const uint32_t x0 = r.interlaced ? PNG_PASS_START_COL(pass) : 0;
        const uint32_t y0 = r.interlaced ? PNG_PASS_START_ROW(pass) : 0;
        const uint32_t dx = r.interlaced ? 1u << PNG_PASS_COL_SHIFT(pass) : 1;
        const uint32_t dy = r.interlaced ? 1u << PNG_PASS_ROW_SHIFT(pass) : 1;
        const uint32_t cols = r.interlaced ? PNG_PASS_COLS(r.width, pass) : r.width;
        const uint32_t rows = r.interlaced ? PNG_PASS_ROWS(r.height, pass) : r.height;
        if (cols == 0 || rows == 0) continue;
        for (uint32_t i = 0; i < rows; ++i) {
            if (!readRow(&r, rgba.data())) {
                *error = failureOf(r);
                return false;
            }
            uint8_t* row = picture->packed.data() + static_cast<size_t>(y0 + i * dy) * rowBytes;
            renderRgbaPixels(rgba.data(), cols, x0, dx, row);
        }
    }
    return true;
}

#elif defined(XBMTOOL_USE_STB)

bool readPngWhole(const std::string& bytes, Picture* picture, std::string* error)
{
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        *error = "the file is too large";
        return false;
    }
    int width = 0, height = 0, channels = 0;
    const std::unique_ptr<stbi_uc, void (*)(void*)> rgba(
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                              static_cast<int>(bytes.size()), &width, &height, &channels, 4),
        stbi_image_free);
    if (rgba == nullptr) {
        *error = std::string("not a readable PNG: ") + stbi_failure_reason();
        return false;
    }
    // Only the 1-bit rendering is kept, as on the native build.
    picture->width = width;
    picture->height = height;
    picture->kind = PictureKind::Bilevel;
    const size_t columns = static_cast<size_t>(width);
    const size_t rowBytes = packedRowBytes(columns);
    picture->packed.assign(rowBytes * static_cast<size_t>(height), 0);
    for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
        renderRgbaPixels(rgba.get() + 4 * y * columns, columns, 0, 1,
                         picture->packed.data() + y * rowBytes);
    }
    return true;
}

#endif

}  // namespace

bool readPng(const std::string& bytes, Picture* picture, std::string* error)
{
    if (!pngSizeIsPlausible(bytes, error)) return false;
#if defined(XBMTOOL_USE_LIBPNG)
    return readPngRows(bytes, picture, error);
#else
    return readPngWhole(bytes, picture, error);
#endif
}
