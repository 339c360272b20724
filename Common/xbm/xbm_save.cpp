// fltSave: writes one of the host's bitmaps as an XBM file.
#include "xbm_entry.h"

extern "C" FLT_EXPORT ResultCode FLT_CALL fltSave(SaveRequest* request)
{
    if (request == nullptr) return FLT_ERR_NULL_REQUEST;
    // Not built yet: refuse rather than pretend.
    return FLT_ERR_BITS_PER_PIXEL;
}
