// The reference host: drives the filter module exactly as the imaging host does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filter_library.h"

constexpr const char* kToolName = "xbmtool";

// Prints "xbmtool: FILE: <what went wrong> (code N)" on standard error.
void reportFailure(const std::string& file, int32_t code);
// Prints "xbmtool: FILE: <words>" on standard error.
void reportError(const std::string& file, const std::string& words);

// The host's 16-bit form of a path given as UTF-8 (the tool's own text).
std::u16string hostPath(const std::string& utf8);

struct ConvertOptions {
    std::string input;       // a path, or "-" for standard input
    std::string output;      // a path, or "-" for standard output
    std::string fromFormat;  // lower case; empty: by the input's extension
    std::string toFormat;    // lower case; empty: by the output's extension
};

// The verbs. Each returns the process's exit status.
int runInfo(const FilterLibrary& filter, const std::vector<std::string>& files);
int runConvertFromXbm(const FilterLibrary& filter, const ConvertOptions& options);
int runConvertToXbm(const FilterLibrary& filter, const ConvertOptions& options);
int runShow(const FilterLibrary& filter, const std::string& file, int columns);

// The lower-case extension of a path without its dot, or empty.
std::string extensionOf(const std::string& path);
