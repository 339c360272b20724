// fltLoad on arbitrary bytes. The host sizes its bitmap from what fltInfo reports, as the imaging
// host does, then loads; a second load into a fixed small bitmap reaches the paths where the
// bitmap and the file disagree.
#include <cstring>
#include <memory>

#include "fuzz_support.h"

namespace {

struct RowCheck {
    int32_t nextRow;
    int32_t rows;
};

RowCheck* gRows = nullptr;

ResultCode FLT_CALL checkRow(uint32_t, BitmapRecord* bitmap, uint8_t* row, int32_t flags,
                             int32_t rowIndex, int32_t one, uint32_t)
{
    xbmfuzz::require(rowIndex == gRows->nextRow, "rows come in order");
    xbmfuzz::require(one == 1, "argument 6 is 1");
    int32_t want = ROW_FLAGS_BASE;
    if (rowIndex == 0) want += ROW_FLAG_FIRST;
    if (rowIndex == gRows->rows - 1) want += ROW_FLAG_LAST;
    xbmfuzz::require(flags == want, "row flags");
    // Every byte of the row is readable: a sanitizer reports a short buffer here.
    const int32_t bytes = (bitmap->width + 7) / 8;
    volatile uint8_t sum = 0;
    for (int32_t i = 0; i < bytes; ++i) sum = static_cast<uint8_t>(sum + row[i]);
    ++gRows->nextRow;
    return FLT_SUCCESS;
}

void load(const char16_t* path, int32_t width, int32_t height)
{
    auto bitmap = std::make_unique<BitmapRecord>();
    bitmap->width = width;
    bitmap->height = height;
    RowCheck rows{0, height};
    gRows = &rows;
    LoadRequest request{};
    request.fileName = path;
    request.bitmap = bitmap.get();
    request.rowCallback = checkRow;
    const xbmfuzz::KernelState before = xbmfuzz::kernelState();
    const ResultCode result = fltLoad(&request);
    xbmfuzz::requireSameState(before, "fltLoad");
    gRows = nullptr;
    xbmfuzz::requireOneOf(result,
                          {FLT_SUCCESS, FLT_ERR_BAD_FORMAT, FLT_ERR_BAD_TEXT, FLT_ERR_BAD_BUFFER,
                           FLT_ERR_NO_MEMORY},
                          "fltLoad");
    if (result == FLT_SUCCESS) {
        xbmfuzz::require(rows.nextRow == (height > 0 ? height : 0), "every row delivered");
        xbmfuzz::require(bitmap->orientation == 1 && bitmap->paletteCount == 2,
                         "the bitmap is declared");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    static const char16_t kPath[] = u"mem:fuzz_load.xbm";
    xbmfuzz::putMemoryFile(kPath, data, size);

    const HostFile file = hostOpen(kPath, HOST_OPEN_READ_ONLY, HOST_PERMISSION_READ);
    xbmfuzz::require(file != HOST_FILE_INVALID, "the host opens its memory file");
    FileInfo info{};
    InfoRequest request{};
    request.fileHandle = file;
    request.fileInfo = &info;
    const ResultCode result = fltInfo(&request);
    hostClose(file);

    // A row costs a buffer of (width + 7) / 8 bytes and at least one value of text, so the rows
    // are bounded by the input; the width is bounded here to keep each run short.
    if (result == FLT_SUCCESS && info.width > 0 && info.width <= (1 << 20)) {
        load(kPath, info.width, info.height);
    }
    load(kPath, 8, 3);
    return 0;
}
