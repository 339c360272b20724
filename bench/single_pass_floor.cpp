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

    BlockWriter writer{openOut(outPath)};
    const std::string id = identifierFor(outPath);
    char text[1024];
    const int n = std::snprintf(text, sizeof text,
                                "#define %s_width %ld \n#define %s_height %ld \n"
                                "static unsigned char %s_bits[] = { ",
                                id.c_str(), width, id.c_str(), height, id.c_str());
    writer.put(text, static_cast<size_t>(n));

    // Raster blocks of whole rows; the bytes already read behind the header come first.
    const size_t rowsPerBlock =
        std::min(std::max<size_t>(1, kBlock / rowBytes), static_cast<size_t>(height));
    std::vector<uint8_t> raster(rowsPerBlock * rowBytes);
    size_t carried = headLength - at;
    std::memcpy(raster.data(), head + at, carried);
    // A row's text is a line feed and 7 characters per byte, with one byte of room for the
    // last piece's eighth.
    std::vector<char> line(1 + rowBytes * 7 + 8);
    for (long y = 0; y < height;) {
        const size_t rows = std::min<size_t>(rowsPerBlock, static_cast<size_t>(height - y));
        const size_t want = rows * rowBytes;
        if (readSome(in, raster.data() + carried, want - carried) != want - carried) {
            fail("the raster ends early");
        }
        carried = 0;
        for (size_t r = 0; r < rows; ++r, ++y) {
            const uint8_t* bits = raster.data() + r * rowBytes;
            char* p = line.data();
            *p++ = '\n';
            for (size_t i = 0; i < rowBytes; ++i, p += 7) std::memcpy(p, kPieces.of[bits[i]], 8);
            size_t used = static_cast<size_t>(p - line.data());
            if (y == height - 1) {
                std::memcpy(line.data() + used - 1, "}; \n", 4);
                used += 3;
            }
            writer.put(line.data(), used);
        }
    }
    close(in);
    writer.drain();
    if (close(writer.fd) != 0) fail("cannot close the output");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "load") == 0) return load(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "save") == 0) return save(argv[2], argv[3]);
    std::fprintf(stderr, "usage: xbm_floor load IN.xbm OUT.pbm | save IN.pbm OUT.xbm\n");
    return 2;
}
