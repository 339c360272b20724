// The load's throughput: readXbmRow alone and fltLoad end to end, through the stand-in kernel,
// on a 4096 x 4096 picture laid out as netpbm's pbmtoxbm writes it (15 char values or 11 short
// values to a line, no blanks behind the commas). Each benchmark first checks that the rows
// decode to the pixels that were written.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Common/Tools/codec_tables.h"
#include "Common/Tools/xbm_codec.h"
#include "bench/bench_files.h"
#include "host/host_kernel.h"
#include "hostkernel/hostkernel_controls.h"
#include "tests/support/load_host.h"
#include "tests/support/memory_files.h"

namespace {

constexpr int32_t kSide = 4096;
constexpr uint32_t kRowBytes = kSide / 8;

struct Picture {
    std::vector<uint8_t> rows;  // host order: leftmost pixel in bit 7
    std::string text;
};

const Picture& picture(bool charValues)
{
    static Picture pictures[2];
    Picture& p = pictures[charValues ? 1 : 0];
    if (!p.text.empty()) return p;
    p.rows.resize(static_cast<size_t>(kRowBytes) * kSide);
    uint32_t seed = 12345;
    for (uint8_t& b : p.rows) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    char line[64];
    std::snprintf(line, sizeof line, "#define bench_width %d\n#define bench_height %d\n", kSide,
                  kSide);
    p.text = line;
    p.text += charValues ? "static char bench_bits[] = {\n" : "static short bench_bits[] = {\n";
    const size_t values = p.rows.size() / (charValues ? 1 : 2);
    const size_t perLine = charValues ? 15 : 11;
    for (size_t i = 0; i < values; ++i) {
        if (i % perLine == 0) p.text += ' ';
        if (charValues) {
            std::snprintf(line, sizeof line, "0x%02x", kReverseBits.of[p.rows[i]]);
        } else {
            const unsigned value =
                kReverseBits.of[p.rows[2 * i]] | (kReverseBits.of[p.rows[2 * i + 1]] << 8);
            std::snprintf(line, sizeof line, "0x%04x", value);
        }
        p.text += line;
        p.text += i + 1 == values ? "};\n" : (i % perLine == perLine - 1 ? ",\n" : ",");
    }
    return p;
}

const char16_t* memoryName(bool charValues)
{
    return charValues ? u"mem:bench_char.xbm" : u"mem:bench_short.xbm";
}

void putPicture(bool charValues)
{
    const Picture& p = picture(charValues);
    xbmtest::putMemoryFile(memoryName(charValues), p.text.data(), p.text.size());
}

// Decodes every row; false when a row differs from what was written.
bool decodeAll(bool charValues, bool check)
{
    const Picture& p = picture(charValues);
    const HostFile file = xbmtest::openForReading(memoryName(charValues));
    XbmHeader header;
    bool ok = readXbmHeader(file, &header) == FLT_SUCCESS &&
              hostSeek(file, header.dataOffset, HOST_SEEK_START) >= 0;
    // The row buffer comes from the kernel, as the load's does.
    uint8_t* row = static_cast<uint8_t*>(hostAlloc(kRowBytes, 1, __LINE__, u"bench"));
    for (int32_t y = 0; ok && y < kSide; ++y) {
        ok = readXbmRow(&header, row, file, kRowBytes, header.isCharData) == FLT_SUCCESS;
        if (ok && check) ok = std::memcmp(row, &p.rows[y * size_t{kRowBytes}], kRowBytes) == 0;
    }
    hostFree(row, __LINE__, u"bench");
    hostClose(file);
    return ok;
}

void BM_ReadXbmRow(benchmark::State& state)
{
    const bool charValues = state.range(0) != 0;
    putPicture(charValues);
    if (!decodeAll(charValues, true)) {
        state.SkipWithError("rows decode wrongly");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(decodeAll(charValues, false));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(picture(charValues).text.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide);
    state.counters["pixels/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kSide * kSide, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadXbmRow)->ArgName("char")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// One load into a bitmap of the picture's size; with expected given, every delivered row must be
// the one written.
bool loadOnce(const char16_t* name, const uint8_t* expected)
{
    static xbmtest::LoadHost host;
    host.keepRows = expected != nullptr;
    if (host.load(name, kSide, kSide) != FLT_SUCCESS) return false;
    if (expected == nullptr) return host.rowsDelivered == kSide;
    if (!host.inOrder || host.deliveries.size() != size_t{kSide}) return false;
    for (size_t y = 0; y < host.deliveries.size(); ++y) {
        if (std::memcmp(host.deliveries[y].row.data(), expected + y * kRowBytes, kRowBytes) != 0) {
            return false;
        }
    }
    return true;
}

// Through a memory file, and through a file on disk read by the kernel's buffered reader.
void BM_FltLoad(benchmark::State& state)
{
    const bool onDisk = state.range(0) != 0;
    const Picture& p = picture(true);
    std::u16string name = memoryName(true);
    if (onDisk) {
        name = xbmbench::writeTemporaryFile("xbm_load_bench.xbm", p.text);
        if (name.empty()) {
            state.SkipWithError("cannot write the bench file");
            return;
        }
    } else {
        putPicture(true);
    }
    if (!loadOnce(name.c_str(), p.rows.data())) {
        state.SkipWithError("rows decode wrongly");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(loadOnce(name.c_str(), nullptr));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(p.text.size()));
    state.counters["pixels/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kSide * kSide, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FltLoad)->ArgName("disk")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
