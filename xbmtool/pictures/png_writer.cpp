#include "pictures/png_writer.h"

#include <memory>

#include "os/file_io.h"

#if defined(XBMTOOL_USE_LIBPNG)

#include "pictures/png_library.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "base/user_locale.h"

// How the rows are compressed. zlib's default, string matching at level 6, costs about 160 ms
// on a 4096 x 4096 dithered picture, where matches are short and rare, and finds no more than
// run-length encoding, which takes a tenth of the time (Z_RLE: matches at distance 1 only); on
// line art, runs of the row above (filter Up) beside runs along the row do better still. On text
// and on small line art, whose glyphs and strokes repeat at long distances, run-length encoding
// writes files several times larger. So a picture of more than kProbeBytes of rows is judged by
// its first kProbeBytes of rows that hold black, which are compressed in each of three ways; run
// lengths are taken only where they beat zlib's fastest string matching (level 1, cheaper than
// the level 6 it stands in for, and never better) or where nothing compresses the rows, and the
// default otherwise. Smaller pictures
// are compressed as they always were: their time is the process's, not zlib's.
// bench/README.md has the figures of each choice on line art, dithered photos, text and noise.
struct Compression {
    int level;
    int strategy;
    int filter;
};

constexpr Compression kStringMatching{6, Z_DEFAULT_STRATEGY, PNG_FILTER_NONE};
constexpr Compression kFastStringMatching{1, Z_DEFAULT_STRATEGY, PNG_FILTER_NONE};
constexpr Compression kRunsAlong{6, Z_RLE, PNG_FILTER_NONE};
constexpr Compression kRunsAcross{6, Z_RLE, PNG_FILTER_UP};
constexpr size_t kProbeBytes = 16 * 1024;

// libpng reports errors by longjmp; every call into it goes through one of the small functions
// below, which hold nothing that needs destroying between setjmp and the call.
struct PngWriter::State {
    std::string path;
    int staged = -1;
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_byte> row;
    // Until the compression is chosen: the white rows in front of the first black pixel, and the
    // rows from there on, complemented, up to kProbeBytes.
    bool chosen = false;
    png_uint_32 width = 0;
    size_t whiteRows = 0;
    std::vector<png_byte> sample;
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

// The way's settings on png; a call into libpng, under the caller's setjmp.
void applyCompression(png_structp png, const Compression& way)
{
    libpng().png_set_compression_level(png, way.level);
    libpng().png_set_compression_strategy(png, way.strategy);
    libpng().png_set_filter(png, PNG_FILTER_TYPE_BASE, way.filter);
}

void countBytes(png_structp png, png_bytep, size_t count)
{
    *static_cast<size_t*>(libpng().png_get_io_ptr(png)) += count;
}

void flushNothing(png_structp) {}

// The bytes of the sample's rows as a PNG of their own, compressed the given way; 0 when libpng
// fails, which no way then wins.
size_t trialSize(PngWriter::State* s, png_structp png, png_infop info, const Compression& way)
{
    size_t bytes = 0;
    if (setjmp(PNG_JUMP_BUFFER(png))) return 0;
    libpng().png_set_write_fn(png, &bytes, countBytes, flushNothing);
    const size_t rowBytes = s->row.size();
    const size_t rows = s->sample.size() / rowBytes;
    libpng().png_set_IHDR(png, info, s->width, static_cast<png_uint_32>(rows), 1, PNG_COLOR_TYPE_GRAY,
                          PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    applyCompression(png, way);
    libpng().png_write_info(png, info);
    for (size_t r = 0; r < rows; ++r) libpng().png_write_row(png, s->sample.data() + r * rowBytes);
    libpng().png_write_end(png, nullptr);
    return bytes;
}

size_t trialSize(PngWriter::State* s, const Compression& way)
{
    png_structp png = libpng().png_create_write_struct(PNG_LIBPNG_VER_STRING, s, onError, onWarning);
    if (png == nullptr) return 0;
    png_infop info = libpng().png_create_info_struct(png);
    const size_t bytes = info != nullptr ? trialSize(s, png, info, way) : 0;
    libpng().png_destroy_write_struct(&png, &info);
    return bytes;
}

Compression chooseCompression(PngWriter::State* s)
{
    if (s->sample.empty()) return kStringMatching;
    const size_t matched = trialSize(s, kFastStringMatching);
    if (matched == 0) return kStringMatching;
    // Rows that no way compresses (noise) gain nothing from the slower search either.
    const bool incompressible = matched + s->sample.size() / 64 >= s->sample.size();
    // Runs across rows are tried only where runs along them already do well: each trial costs
    // about a tenth of a millisecond per 4 KiB.
    const size_t along = trialSize(s, kRunsAlong);
    if (along == 0 || (along >= matched + matched / 2 && !incompressible)) return kStringMatching;
    const size_t across = trialSize(s, kRunsAcross);
    if (across != 0 && across < along && (across < matched || incompressible)) return kRunsAcross;
    if (along < matched || incompressible) return kRunsAlong;
    return kStringMatching;
}

bool setCompression(PngWriter::State* s, const Compression& way)
{
    if (setjmp(PNG_JUMP_BUFFER(s->png))) return false;
    applyCompression(s->png, way);
    return true;
}

// Chooses the compression and writes the rows held for the choice.
bool writeHeldRows(PngWriter::State* s)
{
    s->chosen = true;
    if (!setCompression(s, chooseCompression(s))) return false;
    std::memset(s->row.data(), 0xFF, s->row.size());
    for (; s->whiteRows > 0; --s->whiteRows) {
        if (!writeRow(s)) return false;
    }
    for (size_t at = 0; at < s->sample.size(); at += s->row.size()) {
        std::memcpy(s->row.data(), s->sample.data() + at, s->row.size());
        if (!writeRow(s)) return false;
    }
    std::vector<png_byte>().swap(s->sample);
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
    s->width = static_cast<png_uint_32>(width);
    s->chosen = s->row.size() * static_cast<uint64_t>(height) <= kProbeBytes;
    if (!writeHead(s, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height))) {
        *error = s->message;
        return false;
    }
    return true;
}

bool PngWriter::row(const uint8_t* bits, int32_t /*index*/, std::string* error)
{
    State* s = state_.get();
    if (!s->chosen) {
        // Black pixels lie in bits that are set; the padding behind the last pixel counts too,
        // which only makes the sample begin a row early.
        const size_t length = s->row.size();
        if (s->sample.empty() && std::all_of(bits, bits + length, [](uint8_t b) { return b == 0; })) {
            ++s->whiteRows;
            return true;
        }
        const size_t at = s->sample.size();
        s->sample.resize(at + length);
        for (size_t i = 0; i < length; ++i) s->sample[at + i] = static_cast<png_byte>(~bits[i]);
        if (s->sample.size() + length <= kProbeBytes) return true;
        if (!writeHeldRows(s)) {
            *error = s->message;
            return false;
        }
        return true;
    }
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
    if (!s->chosen && !writeHeldRows(s)) {
        *error = s->message;
        return false;
    }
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
