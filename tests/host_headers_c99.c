/* The host headers as a host written in C99 includes them (compiled with -std=c99
 * -pedantic-errors): what this translation unit sees of the records and constants. */
#include "host_layout_list.h"

const size_t hostLayoutC99[] = {HOST_LAYOUT_FACTS(HOST_LAYOUT_VALUE)};
const size_t hostLayoutC99Count = sizeof hostLayoutC99 / sizeof hostLayoutC99[0];

/* A C host's callback has the type that the records declare. */
static ResultCode FLT_CALL rowCallback(uint32_t userData, BitmapRecord* bitmap, uint8_t* row,
                                       int32_t flags, int32_t rowIndex, int32_t one,
                                       uint32_t rowCallbackParam)
{
    (void)userData, (void)bitmap, (void)row, (void)flags, (void)rowIndex, (void)one;
    (void)rowCallbackParam;
    return FLT_SUCCESS;
}

int hostHeadersC99Callback(LoadRequest* request)
{
    request->rowCallback = rowCallback;
    return orientationSwapsAxes(6);
}
