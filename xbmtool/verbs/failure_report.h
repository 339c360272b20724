// How the verbs report a failure of the filter or of a file: the tool's name, the file and the
// words of the result (filter_host/refusal_text.h), on standard error.
#pragma once

#include <cstdint>
#include <string>

// Prints "xbmtool: FILE: <what went wrong>[: <reason>]" on standard error, and behind it
// ": FLT_NAME (code N)" with --verbose.
void reportFailure(const std::string& file, int32_t code, const std::string& reason = {});
// The same for the filter's result on the XBM file at path (shown as file), in the words of
// moduleFailureText (filter_host/refusal_text.h): a refusal of its text names the one cause.
void reportModuleFailure(const std::string& file, const std::string& path, int32_t code,
                         const std::string& reason = {});
