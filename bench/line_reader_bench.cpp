// The cost of reading XBM text a line at a time through the stand-in kernel: the position query,
// the 255-byte read and the seek of every line, and the scan of its bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "Common/Tools/xbm_codec.h"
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
