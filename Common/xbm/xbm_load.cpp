// fltLoad: loads an XBM file by name into the host's bitmap, one row at a time.
#include "xbm_entry.h"

extern "C" FLT_EXPORT ResultCode FLT_CALL fltLoad(LoadRequest* request)
{
    if (request == nullptr) return FLT_ERR_NULL_REQUEST;
    // Not built yet: refuse rather than pretend.
    return FLT_ERR_BAD_FORMAT;
}
