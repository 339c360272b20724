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
// fltInfo succeeded. FLT_ERR_FILE_OPEN, with the kernel's last error (errno after its open, or 0)
// in *openError, when the kernel cannot open the file; else fltInfo's result.
ResultCode askFltInfo(const FilterLibrary& filter, const std::string& path, FileInfo* info,
                      int* openError,
                      const std::function<void(HostFile)>& withOpenFile = nullptr);

// What ended a load, for the verb to report: the file as messages name it, and either the
// filter's result for the XBM file at path (whose words the refusal's text finds in it, while it
// is there) or the host's own words.
struct LoadFailure {
    std::string file;
    ResultCode code = FLT_SUCCESS;  // FLT_SUCCESS: words say what failed
    std::string path;               // the file that the filter was given
    int openError = 0;              // beside FLT_ERR_FILE_OPEN: the kernel's last error, or 0
    std::string words;              // the host's, or its sink's, own words
};

// Loads the XBM file at path (a path the kernel opens) into sink. Prints nothing: false, with
// what failed in *failure, when the load did not deliver the whole picture; failures of the
// input are named shownName, those of the sink by the sink's name.
bool loadXbm(const FilterLibrary& filter, const std::string& shownName, const std::string& path,
             RowSink& sink, LoadFailure* failure);
