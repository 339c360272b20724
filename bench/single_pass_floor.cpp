// xbm_floor: the single-pass floor that the whole-process benchmarks (bench/compare.sh) hold
// xbmtool against. It shares no code with the module or the stand-in kernel: it reads its input
// in large blocks, converts it in one tight loop and writes large blocks, which is about as fast
// as a process can turn one of these formats into the other.
//
//   xbm_floor load IN.xbm OUT.pbm     XBM (8- or 16-bit values, as netpbm or the module write
//                                      them) to raw PBM
//   xbm_floor save IN.pbm OUT.xbm     raw PBM (P4) to the module's own XBM text, byte for byte,
//                                      the identifier made from OUT's name as xbmtool makes it
//
// It reads only well-formed files of those writers' layouts (hexadecimal values, a plain
// header); anything else is refused rather than read, since it measures, and is no reader.
//
// Built as xbm_dither_floor (XBM_FLOOR_DITHER, with libpng linked in), the floor of dithering:
//
//   xbm_dither_floor dither METHOD IN OUT.xbm
//                                      a raw PGM or PPM of maxval 255, or a PNG that is not
//                                      interlaced and has no alpha (libpng expands it to 8-bit
//                                      grey or RGB), dithered in linear light by METHOD (ordered,
//                                      fs, atkinson) as xbmtool dithers, to the module's XBM text
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(XBM_FLOOR_DITHER)
#include <png.h>

#include <cmath>
#include <csetjmp>
#endif

#if defined(_WIN32)
#include <io.h>
#define XBM_FLOOR_BINARY O_BINARY
#else
#define XBM_FLOOR_BINARY 0
#endif

namespace {

constexpr size_t kBlock = 1 << 20;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "xbm_floor: %s\n", what);
    std::exit(1);
}

int openIn(const char* path)
{
    const int fd = open(path, O_RDONLY | XBM_FLOOR_BINARY);
    if (fd < 0) fail("cannot open the input");
    return fd;
}

int openOut(const char* path)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | XBM_FLOOR_BINARY, 0666);
    if (fd < 0) fail("cannot create the output");
    return fd;
}

size_t readSome(int fd, uint8_t* buffer, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const auto got = read(fd, buffer + done, static_cast<unsigned>(count - done));
        if (got < 0) fail("cannot read");
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

void writeAll(int fd, const uint8_t* bytes, size_t count)
{
    while (count > 0) {
        const auto put = write(fd, bytes, static_cast<unsigned>(count));
        if (put <= 0) fail("cannot write");
        bytes += put;
        count -= static_cast<size_t>(put);
    }
}

// Output gathered and written a block at a time.
// Blocks are left unset, so that a small file touches only the pages it needs of them.
struct Block {
    explicit Block(size_t n) : bytes(new uint8_t[n]), length(n) {}
    uint8_t* data() { return bytes.get(); }
    size_t size() const { return length; }
    uint8_t& operator[](size_t i) { return bytes[i]; }
    std::unique_ptr<uint8_t[]> bytes;
    size_t length;
};

struct BlockWriter {
    int fd;
    Block buffer = Block(kBlock);
    size_t used = 0;

    void put(const void* bytes, size_t count)
    {
        if (used + count > buffer.size()) drain();
        if (count > buffer.size()) {
            writeAll(fd, static_cast<const uint8_t*>(bytes), count);
            return;
        }
        std::memcpy(buffer.data() + used, bytes, count);
        used += count;
    }
    void drain()
    {
        writeAll(fd, buffer.data(), used);
        used = 0;
    }
};

constexpr uint8_t kNoDigit = 0xFF;

struct Tables {
    uint8_t hex[256];
    uint8_t reverse[256];
};

constexpr Tables makeTables()
{
    Tables t{};
    for (int c = 0; c < 256; ++c) t.hex[c] = kNoDigit;
    for (int c = 0; c < 10; ++c) t.hex['0' + c] = static_cast<uint8_t>(c);
    for (int c = 0; c < 6; ++c) {
        t.hex['a' + c] = static_cast<uint8_t>(10 + c);
        t.hex['A' + c] = static_cast<uint8_t>(10 + c);
    }
    for (int b = 0; b < 256; ++b) {
        int r = 0;
        for (int i = 0; i < 8; ++i) r |= ((b >> i) & 1) << (7 - i);
        t.reverse[b] = static_cast<uint8_t>(r);
    }
    return t;
}

constexpr Tables kTables = makeTables();

// The number behind the first occurrence of key ("_width ") in the header text.
long defineValue(const std::string& head, const char* key)
{
    const size_t at = head.find(key);
    if (at == std::string::npos) fail("no size in the header");
    return std::strtol(head.c_str() + at + std::strlen(key), nullptr, 10);
}

int load(const char* inPath, const char* outPath)
{
    const int in = openIn(inPath);
    Block block(kBlock + 16);
    size_t length = readSome(in, block.data(), kBlock);
    // The header lies in front of the array's brace, within the first block.
    const uint8_t* brace = static_cast<const uint8_t*>(std::memchr(block.data(), '{', length));
    if (brace == nullptr) fail("no array in the first block");
    const std::string head(reinterpret_cast<const char*>(block.data()),
                           static_cast<size_t>(brace - block.data()));
    const long width = defineValue(head, "_width ");
    const long height = defineValue(head, "_height ");
    const bool shorts = head.find("short") != std::string::npos;
    if (width <= 0 || height <= 0) fail("a bad size");
    const size_t rowBytes = static_cast<size_t>(width + 7) / 8;
    const size_t valuesPerRow = shorts ? (rowBytes + 1) / 2 : rowBytes;
    const size_t valueBytes = valuesPerRow * (shorts ? 2 : 1);

    BlockWriter writer{openOut(outPath)};
    char pbmHead[64];
    const int n = std::snprintf(pbmHead, sizeof pbmHead, "P4\n%ld %ld\n", width, height);
    writer.put(pbmHead, static_cast<size_t>(n));

    // Rows are decoded into the output's block, where a 16-bit row's padding byte is overwritten
    // by the next row.
    long rowsLeft = height;
    size_t filled = 0;  // of the current row's value bytes
    size_t at = static_cast<size_t>(brace - block.data()) + 1;
    const size_t digits = shorts ? 4 : 2;
    // PBM wants the bits behind a row's last pixel clear, as xbmtool and xbmtopbm write them.
    const uint8_t padMask = static_cast<uint8_t>(0xFF00u >> (((width - 1) & 7) + 1));
    while (rowsLeft > 0) {
        // A value is "x" and its digits; the block is refilled while a whole one may straddle it.
        const size_t safeEnd = length >= digits + 1 ? length - (digits + 1) : 0;
        if (writer.used + valueBytes + 1 > writer.buffer.size()) writer.drain();
        uint8_t* row = writer.buffer.data() + writer.used;
        while (at < safeEnd) {
            if (block[at] != 'x') {
                ++at;
                continue;
            }
            const uint8_t* x = block.data() + at;
            const uint32_t h0 = kTables.hex[x[1]], h1 = kTables.hex[x[2]];
            if (shorts) {
                const uint32_t h2 = kTables.hex[x[3]], h3 = kTables.hex[x[4]];
                row[filled] = kTables.reverse[(h2 << 4) | h3];
                row[filled + 1] = kTables.reverse[(h0 << 4) | h1];
                filled += 2;
            } else {
                row[filled++] = kTables.reverse[(h0 << 4) | h1];
            }
            at += 1 + digits;
            if (filled == valueBytes) {
                row[rowBytes - 1] &= padMask;
                writer.used += rowBytes;
                filled = 0;
                if (--rowsLeft == 0) break;
                if (writer.used + valueBytes + 1 > writer.buffer.size()) {
                    writer.drain();
                }
                row = writer.buffer.data() + writer.used;
            }
        }
        if (rowsLeft == 0) break;
        // A row begun stays where it is in the output's block (whose room for it was checked
        // when it began), and is completed from the next input block.
        const size_t rest = length - at;
        std::memmove(block.data(), block.data() + at, rest);
        const size_t got = readSome(in, block.data() + rest, kBlock - rest);
        if (got == 0) fail("the text ends inside the array");
        length = rest + got;
        at = 0;
    }
    close(in);
    writer.drain();
    if (close(writer.fd) != 0) fail("cannot close the output");
    return 0;
}

// xbmtool's identifier: the output's file name, every character other than an ASCII letter,
// digit or "_" as "_", a "_" in front of a leading digit, at most 219 characters.
std::string identifierFor(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    std::string id;
    if (*name >= '0' && *name <= '9') id += '_';
    for (const char* p = name; *p != '\0' && id.size() < 219; ++p) {
        const char c = *p;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_';
        id += keep ? c : '_';
    }
    return id;
}

// The module's piece for each host byte: " 0x%02x ," of its bit reversal, in 8 bytes so that a
// piece is stored with one move (the eighth byte is overwritten by the next piece).
struct Pieces {
    char of[256][8];
};

constexpr Pieces makePieces()
{
    Pieces p{};
    const char digits[] = "0123456789abcdef";
    for (int b = 0; b < 256; ++b) {
        const uint8_t r = kTables.reverse[b];
        const char text[8] = {' ', '0', 'x', digits[r >> 4], digits[r & 15], ' ', ',', ' '};
        for (int i = 0; i < 8; ++i) p.of[b][i] = text[i];
    }
    return p;
}

constexpr Pieces kPieces = makePieces();

// The module's XBM text of a picture, written a row at a time.
struct XbmText {
    BlockWriter writer;
    size_t rowBytes;
    long rowsLeft;
    // A row's text is a line feed and 7 characters per byte, with one byte of room for the
    // last piece's eighth.
    std::vector<char> line;

    XbmText(const char* outPath, long width, long height)
        : writer{openOut(outPath)},
          rowBytes(static_cast<size_t>(width + 7) / 8),
          rowsLeft(height),
          line(1 + rowBytes * 7 + 8)
    {
        const std::string id = identifierFor(outPath);
        char text[1024];
        const int n = std::snprintf(text, sizeof text,
                                    "#define %s_width %ld \n#define %s_height %ld \n"
                                    "static unsigned char %s_bits[] = { ",
                                    id.c_str(), width, id.c_str(), height, id.c_str());
        writer.put(text, static_cast<size_t>(n));
    }
    // The next row's packed bits (a set bit black, the leftmost pixel in bit 7).
    void row(const uint8_t* bits)
    {
        char* p = line.data();
        *p++ = '\n';
        for (size_t i = 0; i < rowBytes; ++i, p += 7) std::memcpy(p, kPieces.of[bits[i]], 8);
        size_t used = static_cast<size_t>(p - line.data());
        if (--rowsLeft == 0) {
            std::memcpy(line.data() + used - 1, "}; \n", 4);
            used += 3;
        }
        writer.put(line.data(), used);
    }
    void close()
    {
        writer.drain();
        if (::close(writer.fd) != 0) fail("cannot close the output");
    }
};

int save(const char* inPath, const char* outPath)
{
    const int in = openIn(inPath);
    uint8_t head[64];
    const size_t headLength = readSome(in, head, sizeof head);
    if (headLength < 8 || head[0] != 'P' || head[1] != '4') fail("not a raw PBM");
    size_t at = 2;
    long size[2];
    for (long& value : size) {
        while (at < headLength && (head[at] == ' ' || head[at] == '\n' || head[at] == '\t' ||
                                   head[at] == '\r')) {
            ++at;
        }
        value = 0;
        while (at < headLength && head[at] >= '0' && head[at] <= '9') {
            value = value * 10 + (head[at++] - '0');
        }
    }
    ++at;  // the single blank in front of the raster
    const long width = size[0], height = size[1];
    if (width <= 0 || height <= 0 || at > headLength) fail("a bad PBM header");
    const size_t rowBytes = static_cast<size_t>(width + 7) / 8;

    XbmText xbm(outPath, width, height);

    // Raster blocks of whole rows; the bytes already read behind the header come first.
    const size_t rowsPerBlock =
        std::min(std::max<size_t>(1, kBlock / rowBytes), static_cast<size_t>(height));
    std::vector<uint8_t> raster(rowsPerBlock * rowBytes);
    size_t carried = headLength - at;
    std::memcpy(raster.data(), head + at, carried);
    for (long y = 0; y < height;) {
        const size_t rows = std::min<size_t>(rowsPerBlock, static_cast<size_t>(height - y));
        const size_t want = rows * rowBytes;
        if (readSome(in, raster.data() + carried, want - carried) != want - carried) {
            fail("the raster ends early");
        }
        carried = 0;
        for (size_t r = 0; r < rows; ++r, ++y) xbm.row(raster.data() + r * rowBytes);
    }
    close(in);
    xbm.close();
    return 0;
}

#if defined(XBM_FLOOR_DITHER)

// Rows of 8-bit samples, one (grey) or three (RGB) a pixel.
struct SampleRows {
    long width = 0;
    long height = 0;
    size_t channels = 1;
    virtual ~SampleRows() = default;
    virtual const uint8_t* next() = 0;
};

// A raw PGM or PPM with a plain header and maxval 255, read in large blocks.
struct NetpbmRows : SampleRows {
    int fd;
    Block block = Block(kBlock);
    size_t length = 0;
    size_t at = 0;
    size_t rowBytes = 0;

    explicit NetpbmRows(const char* path) : fd(openIn(path))
    {
        length = readSome(fd, block.data(), kBlock);
        if (length < 2 || block[0] != 'P' || (block[1] != '5' && block[1] != '6')) {
            fail("not a raw PGM or PPM");
        }
        channels = block[1] == '6' ? 3 : 1;
        at = 2;
        long value[3];
        for (long& v : value) {
            while (at < length && (block[at] == ' ' || block[at] == '\n')) ++at;
            v = 0;
            while (at < length && block[at] >= '0' && block[at] <= '9') v = v * 10 + (block[at++] - '0');
        }
        ++at;  // the single blank in front of the raster
        width = value[0];
        height = value[1];
        if (width <= 0 || height <= 0 || value[2] != 255 || at > length) fail("a bad header");
        rowBytes = static_cast<size_t>(width) * channels;
        if (rowBytes > kBlock) fail("too wide");
    }
    const uint8_t* next() override
    {
        if (length - at < rowBytes) {
            std::memmove(block.data(), block.data() + at, length - at);
            length -= at;
            at = 0;
            length += readSome(fd, block.data() + length, kBlock - length);
            if (length < rowBytes) fail("the raster ends early");
        }
        const uint8_t* row = block.data() + at;
        at += rowBytes;
        return row;
    }
};

[[noreturn]] void onPngError(png_structp png, png_const_charp message)
{
    std::fprintf(stderr, "xbm_dither_floor: %s\n", message);
    png_longjmp(png, 1);
}

// A PNG through libpng, read with a 1 MiB buffer.
struct PngRows : SampleRows {
    FILE* file;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<uint8_t> row;

    explicit PngRows(const char* path) : file(std::fopen(path, "rb"))
    {
        if (file == nullptr) fail("cannot open the input");
        std::setvbuf(file, nullptr, _IOFBF, kBlock);
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, nullptr);
        info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png))) fail("not a readable PNG");
        png_init_io(png, file);
        png_read_info(png, info);
        if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) fail("interlaced");
        png_set_expand(png);
        png_set_strip_16(png);
        png_read_update_info(png, info);
        channels = png_get_channels(png, info);
        if (channels != 1 && channels != 3) fail("a PNG with alpha");
        width = static_cast<long>(png_get_image_width(png, info));
        height = static_cast<long>(png_get_image_height(png, info));
        row.resize(static_cast<size_t>(width) * channels);
    }
    const uint8_t* next() override
    {
        if (setjmp(png_jmpbuf(png))) fail("not a readable PNG");
        png_read_row(png, row.data(), nullptr);
        return row.data();
    }
};

constexpr uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

constexpr int32_t kWhite = 1 << 16;

// Packs a row of levels: a pixel is black where its level is below below[x % 8].
void pack(const int32_t* levels, size_t width, const int32_t* below, uint8_t* bits)
{
    for (size_t b = 0; b < width / 8; ++b, levels += 8) {
        uint32_t byte = 0;
        for (size_t i = 0; i < 8; ++i) byte = (byte << 1) | (levels[i] < below[i] ? 1u : 0u);
        bits[b] = static_cast<uint8_t>(byte);
    }
    if (width % 8 != 0) {
        uint32_t byte = 0;
        for (size_t i = 0; i < width % 8; ++i) byte |= levels[i] < below[i] ? 0x80u >> i : 0u;
        bits[width / 8] = static_cast<uint8_t>(byte);
    }
}

// One row of error diffusion in the direction kStep: each level becomes 0 (black) or 1 (white).
// Floyd-Steinberg passes on all of the error, Atkinson six eighths.
template <bool kFloydSteinberg, int kStep>
void diffuse(int32_t* levels, size_t columns, int32_t* here, int32_t* below, int32_t* twoBelow)
{
    constexpr ptrdiff_t d = kStep;
    const auto width = static_cast<ptrdiff_t>(columns);
    for (ptrdiff_t i = 0; i < width; ++i) {
        const ptrdiff_t x = d > 0 ? i : width - 1 - i;
        const int32_t value = levels[x] + here[x];
        const bool black = value < kWhite / 2;
        const int32_t error = value - (black ? 0 : kWhite);
        levels[x] = black ? 0 : 1;
        if (kFloydSteinberg) {
            const int32_t ahead = error * 7 / 16;
            const int32_t behindBelow = error * 3 / 16;
            const int32_t straightBelow = error * 5 / 16;
            here[x + d] += ahead;
            below[x - d] += behindBelow;
            below[x] += straightBelow;
            below[x + d] += error - ahead - behindBelow - straightBelow;
        } else {
            const int32_t eighth = error / 8;
            here[x + d] += eighth;
            here[x + 2 * d] += eighth;
            below[x - d] += eighth;
            below[x] += eighth;
            below[x + d] += eighth;
            twoBelow[x] += eighth;
        }
    }
}

int dither(const char* method, const char* inPath, const char* outPath)
{
    const bool ordered = std::strcmp(method, "ordered") == 0;
    const bool fs = std::strcmp(method, "fs") == 0;
    if (!ordered && !fs && std::strcmp(method, "atkinson") != 0) fail("no such method");
    const size_t nameLength = std::strlen(inPath);
    std::unique_ptr<SampleRows> in;
    if (nameLength > 4 && std::strcmp(inPath + nameLength - 4, ".png") == 0) {
        in = std::make_unique<PngRows>(inPath);
    } else {
        in = std::make_unique<NetpbmRows>(inPath);
    }
    const size_t width = static_cast<size_t>(in->width);
    // The sRGB curve to linear light, kWhite full, rounded half away; for RGB each channel's
    // share of the Rec. 709 luminance, in ten-thousandths, the rounding in green's.
    int32_t linear[256], red[256], green[256], blue[256];
    for (int v = 0; v < 256; ++v) {
        const double c = v / 255.0;
        const double x = (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4)) * kWhite;
        const auto whole = static_cast<int32_t>(x);
        linear[v] = x - whole >= 0.5 ? whole + 1 : whole;
        red[v] = 2126 * linear[v];
        green[v] = 7152 * linear[v] + 5000;
        blue[v] = 722 * linear[v];
    }
    XbmText xbm(outPath, in->width, in->height);
    std::vector<uint8_t> bits(xbm.rowBytes);
    std::vector<int32_t> levels(width);
    std::vector<int32_t> errors[3];
    for (std::vector<int32_t>& e : errors) e.assign(width + 4, 0);
    const int32_t white[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    for (long y = 0; y < in->height; ++y) {
        const uint8_t* s = in->next();
        int32_t below[8];
        for (int i = 0; i < 8; ++i) below[i] = (2 * kBayer[y % 8][i] + 1) * (kWhite / 128);
        if (ordered && in->channels == 1) {
            // Grey: from the samples to the bits in one step. The curve rises, so a sample is
            // dark below the count of values whose linear light is below the cell's threshold.
            uint8_t darkBelow[8];
            for (size_t i = 0; i < 8; ++i) {
                darkBelow[i] = static_cast<uint8_t>(std::lower_bound(linear, linear + 256, below[i]) - linear);
            }
            for (size_t b = 0; b < width / 8; ++b, s += 8) {
                uint32_t byte = 0;
                for (size_t i = 0; i < 8; ++i) byte = (byte << 1) | (s[i] < darkBelow[i] ? 1u : 0u);
                bits[b] = static_cast<uint8_t>(byte);
            }
            for (size_t x = 0; x < width % 8; ++x) levels[x] = linear[s[x]];
            pack(levels.data(), width % 8, below, bits.data() + width / 8);
            xbm.row(bits.data());
            continue;
        }
        if (in->channels == 1) {
            for (size_t x = 0; x < width; ++x) levels[x] = linear[s[x]];
        } else {
            for (size_t x = 0; x < width; ++x, s += 3) {
                levels[x] = (red[s[0]] + green[s[1]] + blue[s[2]]) / 10000;
            }
        }
        if (ordered) {
            pack(levels.data(), width, below, bits.data());
        } else {
            // Serpentine, every other row right to left.
            int32_t* here = errors[0].data() + 2;
            int32_t* next = errors[1].data() + 2;
            int32_t* after = errors[2].data() + 2;
            const bool right = y % 2 == 0;
            if (fs && right) diffuse<true, 1>(levels.data(), width, here, next, after);
            if (fs && !right) diffuse<true, -1>(levels.data(), width, here, next, after);
            if (!fs && right) diffuse<false, 1>(levels.data(), width, here, next, after);
            if (!fs && !right) diffuse<false, -1>(levels.data(), width, here, next, after);
            errors[0].swap(errors[1]);
            errors[1].swap(errors[2]);
            std::memset(errors[2].data(), 0, errors[2].size() * sizeof(int32_t));
            pack(levels.data(), width, white, bits.data());
        }
        xbm.row(bits.data());
    }
    xbm.close();
    return 0;
}

#endif

}  // namespace

int main(int argc, char** argv)
{
#if defined(XBM_FLOOR_DITHER)
    if (argc == 5 && std::strcmp(argv[1], "dither") == 0) return dither(argv[2], argv[3], argv[4]);
#endif
    if (argc == 4 && std::strcmp(argv[1], "load") == 0) return load(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "save") == 0) return save(argv[2], argv[3]);
#if defined(XBM_FLOOR_DITHER)
    std::fprintf(stderr, "usage: xbm_dither_floor load IN.xbm OUT.pbm | save IN.pbm OUT.xbm | "
                         "dither ordered|fs|atkinson IN.{pgm,ppm,png} OUT.xbm\n");
#else
    std::fprintf(stderr, "usage: xbm_floor load IN.xbm OUT.pbm | save IN.pbm OUT.xbm\n");
#endif
    return 2;
}
