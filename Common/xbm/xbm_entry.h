// Shared by the filter's three exported entry points.
#pragma once

#define XBMFILTER_BUILDING 1

#include "../../host/filter_exports.h"
#include "../../host/host_kernel.h"
#include "../Tools/xbm_codec.h"

// The entry points' source tag for host allocations.
#define XBM_ENTRY_TAG u".\\Common\\xbm"

// 1 when the file handed to fltInfo opens like a DXF drawing, FLT_ERR_BAD_FORMAT when it does
// not, FLT_ERR_NO_MEMORY when the guard cannot allocate its buffer.
ResultCode looksLikeDxf(const InfoRequest* request);
