// fltLoad: loads an XBM file by name into the host's bitmap, one row at a time.
//
// The host has sized the bitmap (normally from fltInfo); the load declares it a white-and-black
// picture and hands every decoded row to the host's row callback, which stores it. The module
// never writes the bitmap's pixels itself. The callback may change the bitmap while the load
// runs, so its height and orientation are read afresh for every row.
#include "xbm_entry.h"

namespace {

// White for clear bits, black for set ones: XBM's set bits are the foreground.
constexpr uint8_t kPalette[2][4] = {
    {0xFF, 0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0x00, 0x00},
};

// Rows the host counts: with rows and columns exchanged, the bitmap's rows number its width.
int64_t rowsOf(const BitmapRecord* bitmap)
{
    return orientationSwapsAxes(bitmap->orientation) ? bitmap->width : bitmap->height;
}

}  // namespace

extern "C" FLT_EXPORT ResultCode FLT_CALL fltLoad(LoadRequest* request)
{
    if (request == nullptr) return FLT_ERR_NULL_REQUEST;
    if (request->fileName == nullptr) return FLT_ERR_NO_FILE_NAME;

    const HostFile file = hostOpen(request->fileName, XBM_LOAD_ACCESS, XBM_LOAD_PERMISSION);
    if (file == HOST_FILE_INVALID) return FLT_ERR_FILE_OPEN;

    uint8_t* row = nullptr;
    uint32_t rowLength = 0;
    XbmHeader header;
    ResultCode result = readXbmHeader(file, &header);
    if (result != FLT_SUCCESS) goto cleanup;

    {
        BitmapRecord* bitmap = request->bitmap;
        bitmap->orientation = ORIENTATION_TOP_DOWN;
        bitmap->hostCodeB = 2;
        bitmap->hostCodeA = 2;
        hostSetColors(bitmap, &kPalette[0][0], 2);

        // The decoder's formula, in 64 bits so that no width overflows it. The host is expected
        // to size the bitmap from the file; a width whose byte count is not the header's (a
        // negative one among them) is refused here, before it can size an allocation. A bitmap
        // of no rows is given none, whatever its width: nothing is allocated or read for it.
        const int64_t bytes = (static_cast<int64_t>(bitmap->width) + 7) / 8;
        const int64_t expected = (static_cast<int64_t>(header.width) + 7) / 8;
        if (bitmap->width <= 0 || bytes != expected) {
            if (bitmap->height > 0) result = FLT_ERR_BAD_BUFFER;
            goto cleanup;
        }
        rowLength = static_cast<uint32_t>(bytes);
    }
    row = static_cast<uint8_t*>(hostAlloc(rowLength, 1, __LINE__, XBM_ENTRY_TAG));
    if (row == nullptr) {
        result = FLT_ERR_NO_MEMORY;
        goto cleanup;
    }
    if (hostSeek(file, header.dataOffset, HOST_SEEK_START) < 0) {
        result = FLT_ERR_SEEK;
        goto cleanup;
    }

    for (int32_t rowIndex = 0; rowIndex < request->bitmap->height; ++rowIndex) {
        result = readXbmRow(&header, row, file, rowLength, header.isCharData);
        if (result != FLT_SUCCESS) break;

        BitmapRecord* bitmap = request->bitmap;
        int32_t flags = ROW_FLAGS_BASE;
        if (rowIndex == 0) flags += ROW_FLAG_FIRST;
        if (rowIndex == rowsOf(bitmap) - 1) flags += ROW_FLAG_LAST;
        result = request->rowCallback(request->userData, bitmap, row, flags, rowIndex, 1,
                                      request->rowCallbackParam);
        if (result != FLT_SUCCESS) break;
    }

cleanup:
    if (row != nullptr) hostFree(row, __LINE__, XBM_ENTRY_TAG);
    hostClose(file);
    return result;
}
