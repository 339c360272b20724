// fltInfo: tells the host whether it accepts an opened file and how large its picture is.
#include "xbm_entry.h"

extern "C" FLT_EXPORT ResultCode FLT_CALL fltInfo(InfoRequest* request)
{
    if (request == nullptr) return FLT_ERR_NULL_REQUEST;
    // Only a positive answer counts: a guard that could not allocate lets the header decide.
    if (looksLikeDxf(request) == 1) return FLT_ERR_BAD_FORMAT;

    XbmHeader header;
    const ResultCode result = readXbmHeader(request->fileHandle, &header);
    if (result != FLT_SUCCESS) return result;

    FileInfo* info = request->fileInfo;
    info->format = XBM_FORMAT_CODE;
    info->width = header.width;
    info->height = header.height;
    info->bitsPerPixel = 1;
    info->infoCodeB = 0;
    info->infoCodeA = 1;
    // Rows padded to 32 bits, in 32-bit arithmetic that wraps; the sum is shifted unsigned.
    const uint32_t rowBits = static_cast<uint32_t>(info->bitsPerPixel) *
                                 static_cast<uint32_t>(info->width) + 31u;
    info->imageSize = (rowBits >> 5) * 4u * static_cast<uint32_t>(info->height);
    return FLT_SUCCESS;
}
