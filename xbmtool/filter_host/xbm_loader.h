// The host's side of a load: sizes a bitmap from fltInfo, then lets fltLoad deliver its rows to a
// sink that stores or streams them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "filter_host/filter_library.h"

// Receives a picture row by row, top row first. Rows are (width + 7) / 8 bytes, leftmost pixel in
// bit 7 of the first byte, a set bit meaning black; the bits behind the last pixel are clear.
class RowSink {
public:
    virtual ~RowSink() = default;
    // False, with a message, when the sink cannot take a picture of this size.
    virtual bool begin(int32_t width, int32_t height, std::string* error) = 0;
    // False, with a message, when the row cannot be stored; the load then stops.
    virtual bool row(const uint8_t* bits, int32_t index, std::string* error) = 0;
    // Called once every row has arrived.
    virtual bool finish(std::string* error) = 0;
    // The name under which the sink's own failures are reported; empty: the input's.
    virtual std::string shownName() const { return std::string(); }
};

// Opens the file at path through the kernel, as the imaging host does before a load, asks fltInfo
// about it and closes it again. withOpenFile, when given, is called with the file still open once
// fltInfo succeeded. FLT_ERR_FILE_OPEN, with the system's reason in *openReason, when the kernel
// cannot open the file; else fltInfo's result.
ResultCode askFltInfo(const FilterLibrary& filter, const std::string& path, FileInfo* info,
                      std::string* openReason,
                      const std::function<void(HostFile)>& withOpenFile = nullptr);

// Loads the XBM file at path (a path the kernel opens) into sink. Failures are reported on
// standard error under the name shown; returns the process's exit status.
int loadXbm(const FilterLibrary& filter, const std::string& shownName, const std::string& path,
            RowSink& sink);
