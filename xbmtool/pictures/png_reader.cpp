#include "pictures/png_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "pictures/bilevel_rendering.h"
#include "pictures/picture_formats.h"
#include "os/file_io.h"

#if defined(XBMTOOL_USE_LIBPNG)
#include "pictures/png_library.h"

#include <csetjmp>
#elif defined(XBMTOOL_USE_STB)
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>
#endif

namespace {

// An interlaced (Adam7) PNG spreads each pass over the whole picture, so its rows cannot be
// handed on as they are read: the picture is held whole, at 1 bit per pixel, 32 MiB at most.
// Larger ones are refused with a message before anything is held.
constexpr uint64_t kMaxInterlacedPixels = uint64_t{1} << 28;

// The signature and the image header: the chunk's length, "IHDR", width, height, depth, colour
// type, compression, filter and interlace method, and its CRC.
constexpr size_t kHeadBytes = 33;

// A PNG declares its size in IHDR, long before its pixels. Deflate cannot expand data more than
// about 1032 times, so a picture whose rows (at their declared depth, a filter byte each) need
// more than that many times the compressed bytes that the file holds is refused before anything
// is allocated for it. chunkAt(at, out) gives the 8 bytes (length and type) of the chunk at at;
// size is the file's.
template <typename ChunkAt>
bool pngSizeIsPlausible(const unsigned char* head, uint64_t size, ChunkAt chunkAt,
                        std::string* error)
{
    const uint64_t width = bigEndian32(head + 16);
    const uint64_t height = bigEndian32(head + 20);
    const uint32_t depth = head[24];
    const uint32_t colourType = head[25];
    const uint32_t channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    uint64_t compressed = 0;
    for (uint64_t at = 8; at + 12 <= size;) {
        unsigned char chunk[8];
        if (!chunkAt(at, chunk)) break;
        const uint64_t length = bigEndian32(chunk);
        if (bigEndian32(chunk + 4) == 0x49444154u) compressed += length;  // "IDAT"
        at += 12 + std::min<uint64_t>(length, size);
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

std::string readFailure(int readError)
{
    return withReason("cannot read the file", readError);
}

#if defined(XBMTOOL_USE_LIBPNG)

// libpng reports errors by longjmp. Every call into it that can fail goes through one of the
// small functions below, which call setjmp themselves and hold nothing that needs destroying or
// changes between setjmp and the call: what they work on is this record, outside their frames,
// and the buffers they fill are allocated before they are called. The error handler keeps
// libpng's message in a fixed buffer, and the input stream neither allocates nor throws once
// open, so that nothing is allocated on the way to the longjmp.
struct PngRead {
    InputStream* in = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    bool interlaced = false;
    uint32_t channels = 4;  // of a row as read: 1 to 4 bytes a pixel
    char message[200] = "";

    PngRead() = default;
    PngRead(const PngRead&) = delete;
    PngRead& operator=(const PngRead&) = delete;
    ~PngRead()
    {
        if (png != nullptr) libpng().png_destroy_read_struct(&png, &info, nullptr);
    }
};

void onError(png_structp png, png_const_charp message)
{
    auto* read = static_cast<PngRead*>(libpng().png_get_error_ptr(png));
    std::snprintf(read->message, sizeof read->message, "%s", message);
    libpng().png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void readBytes(png_structp png, png_bytep out, png_size_t count)
{
    auto* read = static_cast<PngRead*>(libpng().png_get_io_ptr(png));
    if (read->in->read(out, count) != count) libpng().png_error(png, "the file ends early");
}

std::string failureOf(const PngRead& read)
{
    if (read.in->readError() != 0) return readFailure(read.in->readError());
    return read.message[0] != '\0' ? std::string("not a readable PNG: ") + read.message
                                   : std::string("not a readable PNG");
}

bool readHead(PngRead* r)
{
    if (setjmp(PNG_JUMP_BUFFER(r->png))) return false;
    libpng().png_set_read_fn(r->png, r, readBytes);
    libpng().png_read_info(r->png, r->info);
    r->width = libpng().png_get_image_width(r->png, r->info);
    r->height = libpng().png_get_image_height(r->png, r->info);
    r->interlaced = libpng().png_get_interlace_type(r->png, r->info) == PNG_INTERLACE_ADAM7;
    // Every kind of PNG becomes 8-bit rows of grey, grey and alpha, RGB or RGBA: palettes and
    // tRNS expanded, grey of fewer bits scaled up, 16 bits cut to their high byte, which is all
    // that the renderer's 8-bit tables take. An interlaced picture's passes become RGBA, which
    // the rendering of scattered pixels takes.
    libpng().png_set_expand(r->png);
    libpng().png_set_strip_16(r->png);
    if (r->interlaced) {
        libpng().png_set_gray_to_rgb(r->png);
        libpng().png_set_add_alpha(r->png, 0xFF, PNG_FILLER_AFTER);
    }
    libpng().png_read_update_info(r->png, r->info);
    r->channels = libpng().png_get_channels(r->png, r->info);
    return true;
}

bool readRow(PngRead* r, png_bytep rgba)
{
    if (setjmp(PNG_JUMP_BUFFER(r->png))) return false;
    libpng().png_read_row(r->png, rgba, nullptr);
    return true;
}

// A PNG that is not interlaced: each row decoded when it is taken.
class PngRows : public RowSource {
public:
    bool start(std::unique_ptr<InputStream> in, const RenderOptions& rendering,
               std::string* error)
    {
        in_ = std::move(in);
        read_.in = in_.get();
        if (!loadLibpng(error)) return false;
        read_.png = libpng().png_create_read_struct(PNG_LIBPNG_VER_STRING, &read_, onError, onWarning);
        if (read_.png == nullptr) {
            *error = "out of memory";
            return false;
        }
        read_.info = libpng().png_create_info_struct(read_.png);
        if (read_.info == nullptr || !readHead(&read_)) {
            *error = failureOf(read_);
            return false;
        }
        width_ = static_cast<int32_t>(read_.width);
        height_ = static_cast<int32_t>(read_.height);
        if (!fitsRenderer(rendering, read_.width, error)) return false;
        // The passes of an interlaced picture are rendered as RGBA.
        if (read_.channels < 1 || read_.channels > 4 || (read_.interlaced && read_.channels != 4)) {
            *error = "not a readable PNG";
            return false;
        }
        constexpr SampleLayout kLayouts[] = {SampleLayout::Grey, SampleLayout::GreyAlpha,
                                             SampleLayout::Rgb, SampleLayout::Rgba};
        layout_ = kLayouts[read_.channels - 1];
        rgba_.resize(static_cast<size_t>(read_.width) * read_.channels);
        renderer_ = std::make_unique<BilevelRenderer>(rendering, read_.width, 255);
        return true;
    }
    bool interlaced() const { return read_.interlaced; }

    bool nextRow(uint8_t* row) override
    {
        if (!readRow(&read_, rgba_.data())) {
            error_ = failureOf(read_);
            return false;
        }
        renderer_->sampleRow(rgba_.data(), layout_, row);
        return true;
    }

    // The whole picture of an interlaced PNG. Without libpng's interlace handling it arrives
    // pass by pass, each row holding every dx-th pixel of every dy-th row; the rendering puts each
    // pixel in place. The picture grows with the rows that arrive, so that one whose data ends
    // early has cost no more than what it held. A method that diffuses error needs the pixels in
    // order: the passes' RGBA is held whole then, and rendered once the last pass is in.
    bool readInterlaced(Picture* picture, std::string* error)
    {
        picture->width = width_;
        picture->height = height_;
        const size_t rowBytes = packedRowBytes(read_.width);
        // Taken at once, never moved: its pages are touched only as rows arrive.
        picture->packed.reserve(rowBytes * read_.height);
        const size_t rgbaBytes = static_cast<size_t>(read_.width) * 4;
        std::vector<png_byte> whole;
        for (int pass = 0; pass < 7; ++pass) {
            const uint32_t x0 = PNG_PASS_START_COL(pass);
            const uint32_t y0 = PNG_PASS_START_ROW(pass);
            const uint32_t dx = 1u << PNG_PASS_COL_SHIFT(pass);
            const uint32_t dy = 1u << PNG_PASS_ROW_SHIFT(pass);
            const uint32_t cols = PNG_PASS_COLS(read_.width, pass);
            const uint32_t rows = PNG_PASS_ROWS(read_.height, pass);
            if (cols == 0 || rows == 0) continue;
            for (uint32_t i = 0; i < rows; ++i) {
                if (!readRow(&read_, rgba_.data())) {
                    *error = failureOf(read_);
                    return false;
                }
                const size_t y = y0 + static_cast<size_t>(i) * dy;
                if (renderer_->diffuses()) {
                    // Fully transparent (alpha 0) until a pass sets the pixel.
                    if (whole.size() < (y + 1) * rgbaBytes) whole.resize((y + 1) * rgbaBytes, 0);
                    for (uint32_t c = 0; c < cols; ++c) {
                        std::memcpy(whole.data() + y * rgbaBytes + (x0 + size_t{c} * dx) * 4,
                                    rgba_.data() + size_t{c} * 4, 4);
                    }
                    continue;
                }
                if (picture->packed.size() < (y + 1) * rowBytes) {
                    picture->packed.resize((y + 1) * rowBytes, 0);
                }
                renderer_->renderRgbaAt(rgba_.data(), cols, x0, dx, y,
                                        picture->packed.data() + y * rowBytes);
            }
        }
        picture->packed.resize(rowBytes * read_.height, 0);
        for (size_t y = 0; y * rgbaBytes < whole.size(); ++y) {
            renderer_->rgbaRow(whole.data() + y * rgbaBytes, picture->packed.data() + y * rowBytes);
        }
        return true;
    }

private:
    std::unique_ptr<InputStream> in_;
    PngRead read_;
    // A row as read, laid out so (RGBA for an interlaced picture).
    std::vector<png_byte> rgba_;
    SampleLayout layout_ = SampleLayout::Rgba;
    std::unique_ptr<BilevelRenderer> renderer_;
};

std::unique_ptr<RowSource> openPngRows(std::unique_ptr<InputStream> in,
                                       const RenderOptions& rendering, std::string* error)
{
    auto rows = std::make_unique<PngRows>();
    if (!rows->start(std::move(in), rendering, error)) return nullptr;
    if (!rows->interlaced()) return rows;
    if (uint64_t{static_cast<uint32_t>(rows->width())} * static_cast<uint32_t>(rows->height()) >
        kMaxInterlacedPixels) {
        *error = "is interlaced and has " + std::to_string(rows->width()) + " x " +
                 std::to_string(rows->height()) +
                 " pixels: an interlaced picture is held whole, and at most " +
                 std::to_string(kMaxInterlacedPixels) +
                 " pixels (16384 x 16384) are; save it without interlacing";
        return nullptr;
    }
    Picture picture;
    if (!rows->readInterlaced(&picture, error)) return nullptr;
    return std::make_unique<HeldPicture>(std::move(picture));
}

#elif defined(XBMTOOL_USE_STB)

// The same for a PNG held whole in bytes.
bool bytesSizeIsPlausible(const std::string& bytes, std::string* error)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    return pngSizeIsPlausible(
        data, bytes.size(),
        [&](uint64_t at, unsigned char* out) {
            std::memcpy(out, data + at, 8);
            return true;
        },
        error);
}

bool readPngWhole(const std::string& bytes, const RenderOptions& rendering, Picture* picture,
                  std::string* error)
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
    if (!fitsRenderer(rendering, static_cast<uint64_t>(width), error)) return false;
    picture->width = width;
    picture->height = height;
    const size_t columns = static_cast<size_t>(width);
    const size_t rowBytes = packedRowBytes(columns);
    picture->packed.assign(rowBytes * static_cast<size_t>(height), 0);
    BilevelRenderer renderer(rendering, columns, 255);
    for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
        renderer.rgbaRow(rgba.get() + 4 * y * columns, picture->packed.data() + y * rowBytes);
    }
    return true;
}

#endif

}  // namespace

std::unique_ptr<RowSource> openPng(std::unique_ptr<InputStream> in,
                                   const RenderOptions& rendering, std::string* error)
{
    const unsigned char* head = nullptr;
    if (in->peek(&head, kHeadBytes) < kHeadBytes || bigEndian32(head + 12) != 0x49484452u) {
        *error = in->readError() != 0 ? readFailure(in->readError())
                                      : "not a readable PNG: no image header";  // "IHDR"
        return nullptr;
    }
#if defined(XBMTOOL_USE_LIBPNG)
    // A pipe cannot be looked through ahead: there only libpng's own limits and errors end a
    // picture that holds less than it declares, after the rows it does hold.
    if (in->isRegularFile()) {
        const InputStream& file = *in;
        const auto chunkAt = [&](uint64_t at, unsigned char* out) {
            return file.readAt(at, out, 8);
        };
        if (!pngSizeIsPlausible(head, file.size(), chunkAt, error)) return nullptr;
    } else if (uint64_t{bigEndian32(head + 16)} * bigEndian32(head + 20) > kMaxPicturePixels) {
        *error = "the picture is too large";
        return nullptr;
    }
    return openPngRows(std::move(in), rendering, error);
#else
    std::string bytes;
    if (!in->readRest(&bytes)) {
        *error = readFailure(in->readError());
        return nullptr;
    }
    Picture picture;
    if (!bytesSizeIsPlausible(bytes, error) || !readPngWhole(bytes, rendering, &picture, error)) {
        return nullptr;
    }
    return std::make_unique<HeldPicture>(std::move(picture));
#endif
}
