// fltLoad on arbitrary bytes. The host sizes its bitmap from what fltInfo reports, as the imaging
// host does, then loads; a second load into a fixed small bitmap reaches the paths where the
// bitmap and the file disagree.
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "tests/support/load_host.h"

namespace {

ResultCode load(const char16_t* path, int32_t width, int32_t height)
{
    auto host = std::make_unique<xbmtest::LoadHost>();
    const xbmtest::KernelState before = xbmtest::kernelState();
    const ResultCode result = host->load(path, width, height);
    xbmfuzz::requireSameState(before, "fltLoad");
    // The host copied every row it was given, so a short row buffer has been reported already.
    xbmfuzz::require(host->inOrder, "rows come in order");
    for (const xbmtest::LoadHost::Delivery& row : host->deliveries) {
        xbmfuzz::require(row.one == 1, "argument 6 is 1");
        int32_t want = ROW_FLAGS_BASE;
        if (row.rowIndex == 0) want += ROW_FLAG_FIRST;
        if (row.rowIndex == height - 1) want += ROW_FLAG_LAST;
        xbmfuzz::require(row.flags == want, "row flags");
    }
    xbmfuzz::requireOneOf(result,
                          {FLT_SUCCESS, FLT_ERR_BAD_FORMAT, FLT_ERR_BAD_TEXT, FLT_ERR_BAD_BUFFER,
                           FLT_ERR_NO_MEMORY},
                          "fltLoad");
    if (result == FLT_SUCCESS) {
        xbmfuzz::require(host->rowsDelivered == (height > 0 ? height : 0), "every row delivered");
        xbmfuzz::require(host->bitmap.orientation == 1 && hkPaletteCount(host->bitmap) == 2,
                         "the bitmap is declared");
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    static const char16_t kPath[] = u"mem:fuzz_load.xbm";
    xbmtest::putMemoryFile(kPath, data, size);

    const HostFile file = xbmtest::openForReading(kPath);
    xbmfuzz::require(file != HOST_FILE_INVALID, "the host opens its memory file");
    FileInfo info{};
    const ResultCode result = xbmtest::infoOf(file, &info);
    hostClose(file);

    // A row costs a buffer of (width + 7) / 8 bytes and at least one value of text, so the rows
    // are bounded by the input; the width is bounded here to keep each run short.
    if (result == FLT_SUCCESS && info.width > 0 && info.width <= (1 << 20)) {
        const ResultCode loaded = load(kPath, info.width, info.height);
        // The tool's words for the refusal of a file that fltInfo took: the diagnosis, which
        // reads the rows as the load does, names a cause.
        if (loaded == FLT_ERR_BAD_FORMAT || loaded == FLT_ERR_BAD_TEXT) {
            const HostFile diagnosed = xbmtest::openForReading(kPath);
            char words[120];
            xbmfuzz::require(diagnoseXbmText(diagnosed, words, sizeof words) != 0,
                             "a refusal of fltLoad has words");
            hostClose(diagnosed);
        }
    }
    load(kPath, 8, 3);
    return 0;
}
