// The cost of reading XBM text a line at a time through the stand-in kernel: the position query,
// the 255-byte read and the seek of every line, and the scan of its bytes; and, apart, what the
// kernel calls of every line cost by themselves, which no faster scan or decoder can take off
// the load's time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "Common/Tools/xbm_codec.h"
#include "bench/bench_files.h"
#include "host/host_kernel.h"
#include "tests/support/memory_files.h"

namespace {

// Text in the layout that netpbm writes: 15 values of "0xaa," to a line.
std::string netpbmStyleText(size_t values)
{
    std::string text = "#define g_width 4096\n#define g_height 4096\nstatic char g_bits[] = {\n";
    for (size_t i = 0; i < values; ++i) {
        text += i % 15 == 0 ? " 0xaa" : "0xaa";
        text += i + 1 < values ? (i % 15 == 14 ? ",\n" : ",") : "};\n";
    }
    return text;
}

void BM_ReadTextLines(benchmark::State& state)
{
    const std::string text = netpbmStyleText(static_cast<size_t>(state.range(0)));
    xbmtest::putMemoryFile(u"mem:lines", text.data(), text.size());
    for (auto _ : state) {
        const HostFile file = xbmtest::openForReading(u"mem:lines");
        char line[TEXT_LINE_BUFFER];
        size_t lines = 0;
        while (readTextLine(file, line) == FLT_SUCCESS) ++lines;
        hostClose(file);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadTextLines)->Arg(4096 * 512)->Unit(benchmark::kMillisecond);

// The calls that the line reader makes for every line, with nothing else done: ask for the
// position, read 255 bytes, find the line end, seek behind it. Through a memory file and through
// a file on disk read by the kernel's buffered reader.
void BM_LineCallsAlone(benchmark::State& state)
{
    const std::string text = netpbmStyleText(4096 * 512);
    std::u16string name = u"mem:calls";
    if (state.range(0) != 0) {
        name = xbmbench::writeTemporaryFile("xbm_line_calls.xbm", text);
        if (name.empty()) {
            state.SkipWithError("cannot write the bench file");
            return;
        }
    } else {
        xbmtest::putMemoryFile(name.c_str(), text.data(), text.size());
    }
    size_t lines = 0;
    for (auto _ : state) {
        const HostFile file = xbmtest::openForReading(name.c_str());
        char line[TEXT_LINE_BUFFER];
        lines = 0;
        for (;;) {
            const int32_t start = hostSeek(file, 0, HOST_SEEK_CURRENT);
            const int32_t n = hostRead(file, line, static_cast<int32_t>(TEXT_LINE_MAX));
            if (n <= 0) break;
            const void* end = std::memchr(line, '\n', static_cast<size_t>(n));
            const int32_t length =
                end != nullptr ? static_cast<int32_t>(static_cast<const char*>(end) - line) : n;
            hostSeek(file, start + length + 1, HOST_SEEK_START);
            ++lines;
        }
        hostClose(file);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["ns/line"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(lines),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LineCallsAlone)->ArgName("disk")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadXbmHeader(benchmark::State& state)
{
    const std::string text = netpbmStyleText(64);
    xbmtest::putMemoryFile(u"mem:header", text.data(), text.size());
    const HostFile file = xbmtest::openForReading(u"mem:header");
    for (auto _ : state) {
        XbmHeader header;
        benchmark::DoNotOptimize(readXbmHeader(file, &header));
    }
    hostClose(file);
}
BENCHMARK(BM_ReadXbmHeader);

}  // namespace
