// Result codes of every entry point and codec routine. The host interprets the numbers, so the
// values are fixed: 1 is success, every failure is negative. A failure is passed up unchanged.
#pragma once

#include <cstdint>

typedef int32_t ResultCode;

// Value                               Raised when
constexpr ResultCode FLT_SUCCESS = 1;             // the operation completed
constexpr ResultCode FLT_ERR_NO_MEMORY = -1;      // an entry point, the DXF guard or the header reader cannot allocate
constexpr ResultCode FLT_ERR_BUFFER_ALLOC = -3;   // the header writer or row encoder cannot allocate its text buffer
constexpr ResultCode FLT_ERR_SEEK = -4;           // a tested seek or position query fails
constexpr ResultCode FLT_ERR_WRITE = -5;          // a write returns a count other than the count asked
constexpr ResultCode FLT_ERR_READ = -7;           // a read on the file fails
constexpr ResultCode FLT_ERR_NO_FILE_NAME = -8;   // a load or save request carries no file name
constexpr ResultCode FLT_ERR_BAD_FORMAT = -9;     // DXF text, a bits line of neither short nor char, a zero size
constexpr ResultCode FLT_ERR_FILE_OPEN = -10;     // the file cannot be opened, on load or on save
constexpr ResultCode FLT_ERR_NULL_REQUEST = -13;  // an entry point receives a null request pointer
constexpr ResultCode FLT_ERR_BITS_PER_PIXEL = -27; // a save asks for a depth other than 1 bit per pixel
constexpr ResultCode FLT_ERR_BAD_BUFFER = -34;    // a buffer is not writable, or a row buffer does not fit the row
constexpr ResultCode FLT_ERR_BAD_TEXT = -37;      // text ends early, a forbidden byte, an overlong stretch,
                                                  // or the header record is not writable
