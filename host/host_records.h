// The records that the host hands to the filter, and the callbacks reached through them.
//
// The layout is the host's: byte offsets from the start of each record, little-endian 32-bit
// fields and, on the 32-bit Windows build, 32-bit pointers. The filter touches only the named
// fields; every `reserved` byte belongs to the host. On 64-bit builds pointers widen and the
// offsets behind them move; the offsets are checked where the host's ABI is in force, the sizes
// of the records without pointers everywhere.
//
// C99 and C++: a host written in C includes these headers as they are.
#ifndef XBMFILTER_HOST_RECORDS_H
#define XBMFILTER_HOST_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "platform.h"
#include "result_codes.h"

// The host kernel's integer file handle; HOST_FILE_INVALID marks a failed open.
typedef int32_t HostFile;
enum { HOST_FILE_INVALID = -1 };

enum { XBM_FORMAT_CODE = 110 };

// Orientation codes of a bitmap: 1 puts the first row on top; 5 to 8 exchange rows and columns,
// so that the bitmap's rows number `width`. Other codes mean nothing to the filter.
enum { ORIENTATION_TOP_DOWN = 1 };
static inline int orientationSwapsAxes(int32_t orientation)
{
    return orientation >= 5 && orientation <= 8;
}

typedef struct BitmapRecord BitmapRecord;
typedef struct FileInfo FileInfo;
typedef struct InfoRequest InfoRequest;
typedef struct LoadRequest LoadRequest;
typedef struct SaveRequest SaveRequest;

struct BitmapRecord {
    uint8_t reserved0[0x0C];
    int32_t width;        // 0x0C pixels per row
    int32_t height;       // 0x10 number of rows
    uint8_t reserved1[0x28 - 0x14];
    int32_t hostCodeA;    // 0x28 host-defined; the load sets 2
    uint8_t reserved2[0x30 - 0x2C];
    int32_t orientation;  // 0x30 order of rows and columns; the load sets 1
    int32_t hostCodeB;    // 0x34 host-defined; the load sets 2
    // 0x38 on: the host's own part of the record, where its kernel keeps the bitmap's palette
    // (hostSetColors). The filter never touches it.
    uint8_t hostOwned[0x43C - 0x38];
};

struct FileInfo {
    uint8_t reserved0[0x004];
    int32_t format;        // 0x004 XBM_FORMAT_CODE
    uint8_t reserved1[0x408 - 0x008];
    int32_t width;         // 0x408
    int32_t height;        // 0x40C
    int32_t bitsPerPixel;  // 0x410
    uint8_t reserved2[0x418 - 0x414];
    uint32_t imageSize;    // 0x418 rows padded to 32 bits, times height; fits 32 bits
    uint8_t reserved3[0x444 - 0x41C];
    int32_t infoCodeA;     // 0x444
    int32_t infoCodeB;     // 0x448
    uint8_t reserved4[0x450 - 0x44C];
};

struct InfoRequest {
    uint8_t reserved0[0x08];
    HostFile fileHandle;   // 0x08 opened and closed by the host
    FileInfo* fileInfo;    // 0x0C never null
};

// Row callback of the load: receives each decoded row, top row first; 1 means go on.
typedef ResultCode(FLT_CALL* RowCallback)(uint32_t userData, BitmapRecord* bitmap, uint8_t* row,
                                          int32_t flags, int32_t rowIndex, int32_t one,
                                          uint32_t rowCallbackParam);

// Row flags handed to the row callback.
enum { ROW_FLAGS_BASE = 3, ROW_FLAG_FIRST = 4, ROW_FLAG_LAST = 8 };

struct LoadRequest {
    const HostChar16* fileName;   // 0x00 NUL-terminated 16-bit text
    BitmapRecord* bitmap;         // 0x04
    uint8_t reserved0[4];         // 0x08
    RowCallback rowCallback;      // 0x0C
    uint32_t rowCallbackParam;    // 0x10
    uint8_t reserved1[0x38 - 0x14];
    uint32_t userData;            // 0x38
};

// Callbacks of the save. Prepare renders the source at 1 bit per pixel and delivers the rendering,
// a row buffer and a colour record; get-row fills the row buffer; release takes everything back
// (its result is ignored).
typedef ResultCode(FLT_CALL* PrepareCallback)(BitmapRecord* bitmap, BitmapRecord** convertedBitmap,
                                              int32_t one, uint32_t* convertState,
                                              uint8_t** rowBuffer, int32_t alsoOne,
                                              uint32_t callbackParamA, uint32_t callbackParamB,
                                              uint8_t** colourRecord);
typedef ResultCode(FLT_CALL* GetRowCallback)(BitmapRecord* bitmap, BitmapRecord* convertedBitmap,
                                             uint8_t* rowBuffer, int32_t rowIndex, int32_t one,
                                             uint32_t convertState, uint32_t callbackParamA,
                                             uint32_t callbackParamB, uint8_t* colourRecord);
typedef ResultCode(FLT_CALL* ReleaseCallback)(BitmapRecord* bitmap, BitmapRecord** convertedBitmap,
                                              uint32_t* convertState, uint8_t** rowBuffer,
                                              uint8_t** colourRecord);

// The byte of the colour record that tells the save whether to complement: below 127 inverts.
enum { COLOUR_RECORD_INVERT_OFFSET = 10 };

struct SaveRequest {
    const HostChar16* fileName;   // 0x000
    BitmapRecord* bitmap;         // 0x004 the source bitmap
    int32_t bitsPerPixel;         // 0x008 only 1 is accepted
    uint8_t reserved0[4];         // 0x00C
    uint32_t convertState;        // 0x010 handed to prepare by address, stored back after it
    uint32_t callbackParamA;      // 0x014
    uint32_t callbackParamB;      // 0x018
    uint8_t reserved1[848];       // 0x01C
    PrepareCallback prepareCallback;  // 0x36C
    ReleaseCallback releaseCallback;  // 0x370
    GetRowCallback getRowCallback;    // 0x374
};

// The records without pointers have the same layout on every build.
FLT_STATIC_ASSERT(sizeof(BitmapRecord) == 0x43C, "BitmapRecord size");
FLT_STATIC_ASSERT(sizeof(FileInfo) == 0x450, "FileInfo size");
FLT_STATIC_ASSERT(offsetof(BitmapRecord, hostOwned) == 0x38, "BitmapRecord.hostOwned");

#if FLT_HOST_ABI_32
FLT_STATIC_ASSERT(sizeof(InfoRequest) == 0x10, "InfoRequest size");
FLT_STATIC_ASSERT(sizeof(LoadRequest) == 0x3C, "LoadRequest size");
FLT_STATIC_ASSERT(sizeof(SaveRequest) == 0x378, "SaveRequest size");
FLT_STATIC_ASSERT(offsetof(BitmapRecord, width) == 0x0C, "BitmapRecord.width");
FLT_STATIC_ASSERT(offsetof(BitmapRecord, height) == 0x10, "BitmapRecord.height");
FLT_STATIC_ASSERT(offsetof(BitmapRecord, hostCodeA) == 0x28, "BitmapRecord.hostCodeA");
FLT_STATIC_ASSERT(offsetof(BitmapRecord, orientation) == 0x30, "BitmapRecord.orientation");
FLT_STATIC_ASSERT(offsetof(BitmapRecord, hostCodeB) == 0x34, "BitmapRecord.hostCodeB");
FLT_STATIC_ASSERT(offsetof(FileInfo, format) == 0x004, "FileInfo.format");
FLT_STATIC_ASSERT(offsetof(FileInfo, width) == 0x408, "FileInfo.width");
FLT_STATIC_ASSERT(offsetof(FileInfo, height) == 0x40C, "FileInfo.height");
FLT_STATIC_ASSERT(offsetof(FileInfo, bitsPerPixel) == 0x410, "FileInfo.bitsPerPixel");
FLT_STATIC_ASSERT(offsetof(FileInfo, imageSize) == 0x418, "FileInfo.imageSize");
FLT_STATIC_ASSERT(offsetof(FileInfo, infoCodeA) == 0x444, "FileInfo.infoCodeA");
FLT_STATIC_ASSERT(offsetof(FileInfo, infoCodeB) == 0x448, "FileInfo.infoCodeB");
FLT_STATIC_ASSERT(offsetof(InfoRequest, fileHandle) == 0x08, "InfoRequest.fileHandle");
FLT_STATIC_ASSERT(offsetof(InfoRequest, fileInfo) == 0x0C, "InfoRequest.fileInfo");
FLT_STATIC_ASSERT(offsetof(LoadRequest, fileName) == 0x00, "LoadRequest.fileName");
FLT_STATIC_ASSERT(offsetof(LoadRequest, bitmap) == 0x04, "LoadRequest.bitmap");
FLT_STATIC_ASSERT(offsetof(LoadRequest, rowCallback) == 0x0C, "LoadRequest.rowCallback");
FLT_STATIC_ASSERT(offsetof(LoadRequest, rowCallbackParam) == 0x10, "LoadRequest.rowCallbackParam");
FLT_STATIC_ASSERT(offsetof(LoadRequest, userData) == 0x38, "LoadRequest.userData");
FLT_STATIC_ASSERT(offsetof(SaveRequest, fileName) == 0x000, "SaveRequest.fileName");
FLT_STATIC_ASSERT(offsetof(SaveRequest, bitmap) == 0x004, "SaveRequest.bitmap");
FLT_STATIC_ASSERT(offsetof(SaveRequest, bitsPerPixel) == 0x008, "SaveRequest.bitsPerPixel");
FLT_STATIC_ASSERT(offsetof(SaveRequest, convertState) == 0x010, "SaveRequest.convertState");
FLT_STATIC_ASSERT(offsetof(SaveRequest, callbackParamA) == 0x014, "SaveRequest.callbackParamA");
FLT_STATIC_ASSERT(offsetof(SaveRequest, callbackParamB) == 0x018, "SaveRequest.callbackParamB");
FLT_STATIC_ASSERT(offsetof(SaveRequest, prepareCallback) == 0x36C, "SaveRequest.prepareCallback");
FLT_STATIC_ASSERT(offsetof(SaveRequest, releaseCallback) == 0x370, "SaveRequest.releaseCallback");
FLT_STATIC_ASSERT(offsetof(SaveRequest, getRowCallback) == 0x374, "SaveRequest.getRowCallback");
#endif

#endif
