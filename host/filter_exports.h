// The three functions that the filter module exports by name. Each takes one pointer to its
// request record, removes that argument itself, and returns a ResultCode. C99 and C++.
#ifndef XBMFILTER_HOST_FILTER_EXPORTS_H
#define XBMFILTER_HOST_FILTER_EXPORTS_H

#include "host_records.h"

FLT_EXTERN_C_BEGIN
typedef ResultCode(FLT_CALL* FltInfoFunction)(InfoRequest* request);
typedef ResultCode(FLT_CALL* FltLoadFunction)(LoadRequest* request);
typedef ResultCode(FLT_CALL* FltSaveFunction)(SaveRequest* request);
FLT_EXTERN_C_END

#if defined(XBMFILTER_BUILDING)
#if defined(_WIN32)
// The names and the callee-cleanup convention come from the module definition file.
#define FLT_EXPORT
#else
#define FLT_EXPORT __attribute__((visibility("default")))
#endif
FLT_EXTERN_C_BEGIN
FLT_EXPORT ResultCode FLT_CALL fltInfo(InfoRequest* request);
FLT_EXPORT ResultCode FLT_CALL fltLoad(LoadRequest* request);
FLT_EXPORT ResultCode FLT_CALL fltSave(SaveRequest* request);
FLT_EXTERN_C_END
#endif

#endif
