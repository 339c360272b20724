/* The layout facts of the host headers that C and C++ must see alike: record sizes, field
 * offsets, and the values of the constants. Both tests/host_headers_c99.c and
 * tests/host_headers_cxx.cpp expand it, each compiled on its own in its language. */
#ifndef XBM_TESTS_HOST_LAYOUT_LIST_H
#define XBM_TESTS_HOST_LAYOUT_LIST_H

#include "host/filter_exports.h"
#include "host/host_kernel.h"

/* One list feeds both expansions: X gets a label and a value, and the user passes a macro that
   keeps one of the two. Values are cast to size_t where they are not sizes or offsets already, so
   a single array type can hold them. The + 100 comes before that cast, so a constant from -100 to
   -1 turns into 0 to 99 instead of wrapping to a huge number. A field left out here is not
   compared by name. Entries are joined by backslashes, so a line comment between them would
   swallow the rest of the list. */
#define HOST_LAYOUT_FACTS(X)                                                           \
    X("sizeof BitmapRecord", sizeof(BitmapRecord))                                     \
    X("sizeof FileInfo", sizeof(FileInfo))                                             \
    X("sizeof InfoRequest", sizeof(InfoRequest))                                       \
    X("sizeof LoadRequest", sizeof(LoadRequest))                                       \
    X("sizeof SaveRequest", sizeof(SaveRequest))                                       \
    X("sizeof HostChar16", sizeof(HostChar16))                                         \
    X("sizeof ResultCode", sizeof(ResultCode))                                         \
    X("BitmapRecord.width", offsetof(BitmapRecord, width))                             \
    X("BitmapRecord.height", offsetof(BitmapRecord, height))                           \
    X("BitmapRecord.hostCodeA", offsetof(BitmapRecord, hostCodeA))                     \
    X("BitmapRecord.orientation", offsetof(BitmapRecord, orientation))                 \
    X("BitmapRecord.hostCodeB", offsetof(BitmapRecord, hostCodeB))                     \
    X("BitmapRecord.hostOwned", offsetof(BitmapRecord, hostOwned))                     \
    X("FileInfo.format", offsetof(FileInfo, format))                                   \
    X("FileInfo.width", offsetof(FileInfo, width))                                     \
    X("FileInfo.imageSize", offsetof(FileInfo, imageSize))                             \
    X("FileInfo.infoCodeB", offsetof(FileInfo, infoCodeB))                             \
    X("InfoRequest.fileInfo", offsetof(InfoRequest, fileInfo))                         \
    X("LoadRequest.rowCallback", offsetof(LoadRequest, rowCallback))                   \
    X("LoadRequest.userData", offsetof(LoadRequest, userData))                         \
    X("SaveRequest.prepareCallback", offsetof(SaveRequest, prepareCallback))           \
    X("SaveRequest.getRowCallback", offsetof(SaveRequest, getRowCallback))             \
    X("FLT_ERR_BAD_TEXT", (size_t)(FLT_ERR_BAD_TEXT + 100))                            \
    X("HOST_FILE_INVALID", (size_t)(HOST_FILE_INVALID + 100))                          \
    X("HOST_OPEN_CREATE", (size_t)HOST_OPEN_CREATE)                                    \
    X("ROW_FLAG_LAST", (size_t)ROW_FLAG_LAST)                                          \
    X("COLOUR_RECORD_INVERT_OFFSET", (size_t)COLOUR_RECORD_INVERT_OFFSET)

/* Keeps the value and drops the label. The comma after the last entry is fine in an array
   initializer in both C and C++. */
#define HOST_LAYOUT_VALUE(name, value) value,
/* Keeps the label, in the same order as HOST_LAYOUT_VALUE, so the same index in two arrays built
   from the list names and gives one fact. */
#define HOST_LAYOUT_NAME(name, value) name,

#endif
