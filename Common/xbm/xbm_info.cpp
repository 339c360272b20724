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

    // Rows padded to 32 bits. The header reader leaves only positive sizes; in 64 bits no
    // product wraps, and a picture whose size the 32-bit field cannot hold is refused rather
    // than reported with a size that would make the host allocate too little.
    const uint64_t rowBytes = ((static_cast<uint64_t>(header.width) + 31u) >> 5) * 4u;
    const uint64_t imageSize = rowBytes * static_cast<uint64_t>(header.height);
    if (imageSize > UINT32_MAX) return FLT_ERR_BAD_FORMAT;

    FileInfo* info = request->fileInfo;
    info->format = XBM_FORMAT_CODE;
    info->width = header.width;
    info->height = header.height;
    info->bitsPerPixel = 1;
    info->infoCodeB = 0;
    info->infoCodeA = 1;
    info->imageSize = static_cast<uint32_t>(imageSize);
    return FLT_SUCCESS;
}
