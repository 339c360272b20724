// What the tool says: failures, usage errors, the captured messages of a batch's conversions.
#pragma once

#include <cstdint>
#include <string>

#include "base/paths.h"

constexpr const char* kToolName = "xbmtool";

// Prints "xbmtool: FILE: <what went wrong>[: <reason>]" on standard error, and behind it
// ": FLT_NAME (code N)" with --verbose.
void reportFailure(const std::string& file, int32_t code, const std::string& reason = {});
// The same for the filter's result on the XBM file at path (shown as file), in the words of
// moduleFailureText (filter_host/refusal_text.h): a refusal of its text names the one cause.
void reportModuleFailure(const std::string& file, const std::string& path, int32_t code,
                         const std::string& reason = {});
// --verbose: every failure of the filter names its code too. Set before any thread starts.
void setVerboseMessages(bool verbose);
bool verboseMessages();

// Prints "xbmtool: <message>" and the hint at VERB's --help (the tool's, verb empty) on standard
// error; returns the exit status of a usage error, 2.
int usageError(const std::string& message, const std::string& verb);

// Prints "xbmtool: FILE: <words>" on standard error.
void reportError(const std::string& file, const std::string& words);
// text with its control characters shown as C writes them: "\n", "\r", "\t", "\e" (ESC) and
// "\xHH" for the others and DEL; every other byte as it is. Each message line goes through it.
std::string shownEscaped(const std::string& text);
// How messages name an input or output path: "-" as "standard input" or "standard output".
std::string shownInput(const std::string& path);
std::string shownOutput(const std::string& path);
// Gathers the calling thread's messages (the three above) in *into rather than printing them,
// until called with null; for conversions that run at once and report in order.
void captureMessages(std::string* into);
