// The three functions that the filter module exports by name. Each takes one pointer to its
// request record, removes that argument itself, and returns a ResultCode.
#pragma once

#include "host_records.h"

extern "C" {
typedef ResultCode(FLT_CALL* FltInfoFunction)(InfoRequest* request);
typedef ResultCode(FLT_CALL* FltLoadFunction)(LoadRequest* request);
typedef ResultCode(FLT_CALL* FltSaveFunction)(SaveRequest* request);
}

#if defined(XBMFILTER_BUILDING)
#if defined(_WIN32)
// The names and the callee-cleanup convention come from the module definition file.
#define FLT_EXPORT
#else
#define FLT_EXPORT __attribute__((visibility("default")))
#endif
extern "C" {
FLT_EXPORT ResultCode FLT_CALL fltInfo(InfoRequest* request);
FLT_EXPORT ResultCode FLT_CALL fltLoad(LoadRequest* request);
FLT_EXPORT ResultCode FLT_CALL fltSave(SaveRequest* request);
}
#endif
