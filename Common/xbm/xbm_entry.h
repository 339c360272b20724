// Shared by the filter's three exported entry points.
#pragma once

#include "Common/Tools/xbm_codec.h"
#include "host/filter_exports.h"
#include "host/host_kernel.h"

// The entry points' source tag for host allocations.
#define XBM_ENTRY_TAG u".\\Common\\xbm"

// What the entry points pass to hostOpen. The save's output is emptied when opened: a new
// picture over a longer old file must not leave the old file's tail behind the closing.
constexpr int32_t XBM_LOAD_ACCESS = HOST_OPEN_READ_ONLY;
constexpr int32_t XBM_LOAD_PERMISSION = HOST_PERMISSION_READ;
constexpr int32_t XBM_SAVE_ACCESS = HOST_OPEN_READ_WRITE | HOST_OPEN_CREATE | HOST_OPEN_TRUNCATE;
constexpr int32_t XBM_SAVE_PERMISSION = HOST_PERMISSION_WRITE;

// 1 when the file handed to fltInfo opens like a DXF drawing, FLT_ERR_BAD_FORMAT when it does
// not, FLT_ERR_NO_MEMORY when the guard cannot allocate its buffer.
ResultCode looksLikeDxf(const InfoRequest* request);

// The identifier area of a save and the area of the 8-bit path while it is derived: at most
// XBM_PATH_AREA - 1 bytes and a NUL.
constexpr uint32_t XBM_PATH_AREA = 260;

// The C identifier prefix of a saved picture, from the output path: the file name behind the last
// path separator (the backslash on Windows, "/" elsewhere), converted in the current locale,
// every byte other than an ASCII letter, digit or "_" made "_", a "_" in front of a leading digit,
// and at most XBM_NAME_MAX characters, so that the head compiles as C and reads back.
// identifier holds XBM_PATH_AREA bytes.
void makeXbmIdentifier(const char16_t* fileName, char* identifier);
