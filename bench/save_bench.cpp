// Throughput of the save side: the row encoder alone and fltSave end to end, into memory files
// of the stand-in kernel, in bytes of XBM text per second.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "Common/xbm/xbm_entry.h"
#include "hostkernel/hostkernel_controls.h"
#include "tests/support/save_host.h"

namespace {

// The generator's seed is fixed, so each run encodes the same bytes and timings stay comparable; a
// byte is the low eight bits of one draw.
std::vector<uint8_t> randomBytes(size_t n)
{
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

void BM_WriteXbmRow(benchmark::State& state)
{
    const int32_t width = static_cast<int32_t>(state.range(0));
    // Rounded up to whole bytes: a width of 1168 gives (1168 + 7) / 8 = 146.
    const std::vector<uint8_t> row = randomBytes((static_cast<size_t>(width) + 7) / 8);
    hkEnableMemoryFiles(1);
    const HostFile file = hostOpen(u"mem:bench-rows", HOST_OPEN_READ_WRITE | HOST_OPEN_CREATE |
                                                          HOST_OPEN_TRUNCATE, HOST_PERMISSION_WRITE);
    XbmHeader header{};
    header.width = width;
    int64_t text = 0;
    for (auto _ : state) {
        // Rewinding makes each iteration write over the same text, so the file does not grow with
        // the iteration count.
        hostSeek(file, 0, HOST_SEEK_START);
        for (int i = 0; i < 64; ++i) {
            // The last argument is true for the 64th row alone, which marks the end of the
            // picture.
            if (writeXbmRow(row.data(), file, &header, static_cast<uint32_t>(row.size()), i == 63) !=
                FLT_SUCCESS) {
                state.SkipWithError("writeXbmRow failed");
                break;
            }
        }
        // Writing began at 0, so the position now equals the bytes of text these 64 rows took.
        text += hostSeek(file, 0, HOST_SEEK_CURRENT);
    }
    hostClose(file);
    state.SetBytesProcessed(text);
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 64 * width,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteXbmRow)->Arg(64)->Arg(1168)->Arg(4096);

void BM_FltSave(benchmark::State& state)
{
    const int32_t side = static_cast<int32_t>(state.range(0));
    // A host with a ready 1-bit rendering, as the reference host has after prepare.
    xbmtest::SaveHost host;
    const size_t rowBytes = (static_cast<size_t>(side) + 7) / 8;
    host.setPixels(side, side, randomBytes(rowBytes * static_cast<size_t>(side)));
    host.setColourByte(255);
    hkEnableMemoryFiles(1);
    const std::u16string path = u"mem:/bench/picture.xbm";

    int64_t text = 0;
    for (auto _ : state) {
        // The host outlives the iterations, so its list is emptied before each save.
        host.requestedRows.clear();
        SaveRequest request = host.request(path);
        if (fltSave(&request) != FLT_SUCCESS) {
            state.SkipWithError("fltSave failed");
            break;
        }
        // The file stays in place between iterations; the same picture gives text of the same
        // length, so its size is what this save wrote.
        text += hkMemoryFileSize(path.c_str());
    }
    hkRemoveMemoryFile(path.c_str());
    state.SetBytesProcessed(text);
}
BENCHMARK(BM_FltSave)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
