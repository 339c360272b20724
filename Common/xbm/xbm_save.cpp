// fltSave: writes one of the host's bitmaps as an XBM file.
//
// The host renders its bitmap at 1 bit per pixel (prepare), hands the rendered rows out one at a
// time (get-row) and takes everything back (release). The save names the picture after the
// output file, writes the head and encodes each row as it comes: the picture is never held whole.
//
// Whatever happens once prepare has been called, release follows exactly once, and only after
// the output file is closed, so that the host may remove or reuse what it handed out.
//
// The close is part of the save: a kernel that gathers writes stores the last of them only when
// the file is closed, so a close that fails after every row was written means the file is not
// what was written, and the save fails with FLT_ERR_WRITE. A failure before the close keeps its
// own result.
#include "xbm_entry.h"

namespace {

// A colour record whose byte at this offset is below this value says that the rendering's set
// bits are the light colour, so every value is complemented.
constexpr uint8_t kInvertBelow = 127;

struct Rendering {
    BitmapRecord* bitmap;
    uint8_t* rowBuffer;
    uint8_t* colourRecord;
    uint32_t convertState;
};

// The head and the rows, into an open file.
ResultCode writePicture(const SaveRequest* request, Rendering* rendering, char* identifier,
                        HostFile file)
{
    const BitmapRecord* converted = rendering->bitmap;
    // The number of rows follows the rendering's orientation, their direction the source's.
    // Every row is encoded with the rendering's width, so with rows and columns exchanged the
    // file holds width rows of width pixels, and the head says so: a head that stated the
    // rendering's height would promise rows that never come.
    const int32_t rowCount =
        orientationSwapsAxes(converted->orientation) ? converted->width : converted->height;
    XbmHeader header;
    hostFill(&header, 0, sizeof header);
    header.name = identifier;
    header.width = converted->width;
    header.height = rowCount;
    ResultCode result = writeXbmHeader(file, &header);
    if (result != FLT_SUCCESS) return result;

    header.invert = rendering->colourRecord[COLOUR_RECORD_INVERT_OFFSET] < kInvertBelow ? 1 : 0;

    if (rowCount <= 0) return FLT_SUCCESS;
    const bool topDown = request->bitmap->orientation == ORIENTATION_TOP_DOWN;
    const uint32_t rowLength =
        header.width > 0 ? (static_cast<uint32_t>(header.width) + 7u) / 8u : 0u;

    for (int32_t step = 0; step < rowCount; ++step) {
        const int32_t index = topDown ? step : rowCount - 1 - step;
        result = request->getRowCallback(request->bitmap, rendering->bitmap,
                                         rendering->rowBuffer, index, 1, rendering->convertState,
                                         request->callbackParamA, request->callbackParamB,
                                         rendering->colourRecord);
        if (result != FLT_SUCCESS) return result;
        const int32_t isLastRow = step == rowCount - 1 ? 1 : 0;
        result = writeXbmRow(rendering->rowBuffer, file, &header, rowLength, isLastRow);
        if (result != FLT_SUCCESS) return result;
    }
    return FLT_SUCCESS;
}

}  // namespace

extern "C" FLT_EXPORT ResultCode FLT_CALL fltSave(SaveRequest* request)
{
    if (request == nullptr) return FLT_ERR_NULL_REQUEST;
    if (request->fileName == nullptr) return FLT_ERR_NO_FILE_NAME;

    char identifier[XBM_PATH_AREA];
    makeXbmIdentifier(request->fileName, identifier);
    if (request->bitsPerPixel != 1) return FLT_ERR_BITS_PER_PIXEL;

    Rendering rendering = {nullptr, nullptr, nullptr, request->convertState};
    ResultCode result = request->prepareCallback(
        request->bitmap, &rendering.bitmap, 1, &rendering.convertState, &rendering.rowBuffer, 1,
        request->callbackParamA, request->callbackParamB, &rendering.colourRecord);
    // Stored back whatever prepare returned; what release changes later stays the host's affair.
    request->convertState = rendering.convertState;

    if (result == FLT_SUCCESS) {
        const HostFile file = hostOpen(request->fileName, XBM_SAVE_ACCESS, XBM_SAVE_PERMISSION);
        if (file == HOST_FILE_INVALID) {
            result = FLT_ERR_FILE_OPEN;
        } else {
            result = writePicture(request, &rendering, identifier, file);
            if (hostClose(file) < 0 && result == FLT_SUCCESS) result = FLT_ERR_WRITE;
        }
    }

    request->releaseCallback(request->bitmap, &rendering.bitmap, &rendering.convertState,
                             &rendering.rowBuffer, &rendering.colourRecord);
    return result;
}
