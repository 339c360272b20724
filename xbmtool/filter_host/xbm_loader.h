// The host's side of a load: sizes a bitmap from fltInfo, then lets fltLoad deliver its rows to a
// sink that stores or streams them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "filter_host/filter_library.h"
#include "pictures/picture.h"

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
