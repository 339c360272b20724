#include "pictures/png_writer.h"

#include <memory>

#include "output/file_io.h"

#if defined(XBMTOOL_USE_LIBPNG)

#include "pictures/png_library.h"

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "cli/user_locale.h"

// libpng reports errors by longjmp; every call into it goes through one of the small functions
// below, which hold nothing that needs destroying between setjmp and the call.
struct PngWriter::State {
    std::string path;
    int staged = -1;
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_byte> row;
    char message[200] = "";
};

namespace {

void onError(png_structp png, png_const_charp message)
{
    auto* state = static_cast<PngWriter::State*>(libpng().png_get_error_ptr(png));
    // libpng's own writer reports a failed fwrite without its reason; errno still holds it.
    const int reason = errno;
    if (reason != 0) {
        std::snprintf(state->message, sizeof state->message, "PNG: %s: %s", message,
                      systemErrorText(reason).c_str());
    } else {
        std::snprintf(state->message, sizeof state->message, "PNG: %s", message);
    }
    libpng().png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

bool writeHead(PngWriter::State* s, png_uint_32 width, png_uint_32 height)
{
    if (setjmp(PNG_JUMP_BUFFER(s->png))) return false;
    libpng().png_init_io(s->png, s->file);
    // The picture's size was checked against its text; libpng's default cap of a million
    // pixels a side is for readers of untrusted files, not for this writer.
    libpng().png_set_user_limits(s->png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    libpng().png_set_IHDR(s->png, s->info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    libpng().png_write_info(s->png, s->info);
    return true;
}

bool writeRow(PngWriter::State* s)
{
    if (setjmp(PNG_JUMP_BUFFER(s->png))) return false;
    libpng().png_write_row(s->png, s->row.data());
    return true;
}

bool writeEnd(PngWriter::State* s)
{
    if (setjmp(PNG_JUMP_BUFFER(s->png))) return false;
    libpng().png_write_end(s->png, nullptr);
    return true;
}

}  // namespace

PngWriter::PngWriter(const std::string& path, int staged) : state_(new State)
{
    state_->path = path;
    state_->staged = staged;
}

PngWriter::~PngWriter()
{
    if (state_->png != nullptr) libpng().png_destroy_write_struct(&state_->png, &state_->info);
    if (state_->file != nullptr) std::fclose(state_->file);
}

bool PngWriter::begin(int32_t width, int32_t height, std::string* error)
{
    State* s = state_.get();
    if (!loadLibpng(error)) return false;
    // The tool's own open under libpng's stream, so that a staged descriptor serves as well.
    const int fd = openForWriting(s->path, s->staged);
    if (fd >= 0) s->file = fdopen(fd, "wb");
    if (s->file == nullptr) {
        *error = withReason("cannot write", errno);
        if (fd >= 0) closeFile(fd);
        return false;
    }
    s->png = libpng().png_create_write_struct(PNG_LIBPNG_VER_STRING, s, onError, onWarning);
    if (s->png != nullptr) s->info = libpng().png_create_info_struct(s->png);
    if (s->info == nullptr) {
        *error = "PNG: out of memory";
        return false;
    }
    s->row.resize((static_cast<size_t>(width) + 7) / 8);
    if (!writeHead(s, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height))) {
        *error = s->message;
        return false;
    }
    return true;
}

bool PngWriter::row(const uint8_t* bits, int32_t /*index*/, std::string* error)
{
    State* s = state_.get();
    for (size_t i = 0; i < s->row.size(); ++i) s->row[i] = static_cast<png_byte>(~bits[i]);
    if (!writeRow(s)) {
        *error = s->message;
        return false;
    }
    return true;
}

bool PngWriter::finish(std::string* error)
{
    State* s = state_.get();
    if (!writeEnd(s)) {
        *error = s->message;
        return false;
    }
    const bool ok = std::fclose(s->file) == 0;
    s->file = nullptr;
    if (!ok) *error = withReason("cannot write", errno);
    return ok;
}

#endif

#if defined(XBMTOOL_USE_STB)

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include <limits>
#include <vector>


// Written through the tool's own checked writer, as PBM is: the C runtime's streams can take a
// full disk for a short write that a successful close then hides.
struct PngWriter::State {
    std::string path;
    int staged = -1;
    int fd = -1;
    size_t width = 0;
    std::vector<unsigned char> samples;
    int writeError = 0;  // the errno of the first failed write
};

namespace {

void writeBytes(void* context, void* data, int size)
{
    auto* state = static_cast<PngWriter::State*>(context);
    if (state->writeError != 0 || size <= 0) return;
    if (!writeFully(state->fd, data, static_cast<size_t>(size))) state->writeError = errno;
}

}  // namespace

PngWriter::PngWriter(const std::string& path, int staged) : state_(new State)
{
    state_->path = path;
    state_->staged = staged;
}

PngWriter::~PngWriter()
{
    if (state_->fd >= 0) closeWritten(state_->fd);
}

bool PngWriter::begin(int32_t width, int32_t height, std::string* error)
{
    State* s = state_.get();
    // stb_image_write sizes its buffers in int: the whole picture, a filter byte per row, must
    // stay below 2^31 bytes.
    const uint64_t bytes = (static_cast<uint64_t>(width) + 1) * static_cast<uint64_t>(height);
    if (bytes > static_cast<uint64_t>(std::numeric_limits<int>::max() / 2)) {
        *error = "PNG: " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels are more than this build's PNG writer can hold";
        return false;
    }
    s->fd = openForWriting(s->path, s->staged);
    if (s->fd < 0) {
        *error = withReason("cannot write", errno);
        return false;
    }
    s->width = static_cast<size_t>(width);
    s->samples.assign(s->width * static_cast<size_t>(height), 255);
    return true;
}

bool PngWriter::row(const uint8_t* bits, int32_t index, std::string* /*error*/)
{
    State* s = state_.get();
    unsigned char* out = s->samples.data() + static_cast<size_t>(index) * s->width;
    for (size_t x = 0; x < s->width; ++x) {
        if (bits[x >> 3] & (0x80u >> (x & 7))) out[x] = 0;
    }
    return true;
}

bool PngWriter::finish(std::string* error)
{
    State* s = state_.get();
    const int height = s->width == 0 ? 0 : static_cast<int>(s->samples.size() / s->width);
    const int ok = stbi_write_png_to_func(writeBytes, s, static_cast<int>(s->width), height, 1,
                                          s->samples.data(), static_cast<int>(s->width));
    const int fd = s->fd;
    s->fd = -1;
    const bool closed = closeWritten(fd);
    if (!ok) {
        *error = "PNG: cannot encode the picture";
        return false;
    }
    if (s->writeError != 0 || !closed) {
        *error = withReason("cannot write", s->writeError != 0 ? s->writeError : errno);
        return false;
    }
    return true;
}

#endif

std::unique_ptr<RowSink> makePngWriter(const std::string& path, int staged)
{
    return std::make_unique<PngWriter>(path, staged);
}
