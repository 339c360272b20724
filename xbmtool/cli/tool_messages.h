// What the tool says: failures, usage errors, the captured messages of a batch's conversions.
#pragma once

#include <cstdint>
#include <string>

#include "base/paths.h"

constexpr const char* kToolName = "xbmtool";

// Prints "xbmtool: FILE: <what went wrong>[: <reason>]" on standard error, and behind it
// ": FLT_NAME (code N)" with --verbose.
void reportFailure(const std::string& file, int32_t code, const std::string& reason = {});
// The same for the filter's result on the XBM file at path (shown as file): a refusal of its
// text names the one cause found in the file's bytes where there is one ("empty file").
void reportModuleFailure(const std::string& file, const std::string& path, int32_t code,
                         const std::string& reason = {});
// The words of reportModuleFailure, without the tool's name: "x.pbm is a PBM picture, not XBM",
// "x.xbm: empty file". *words (where not null): what went wrong without the file's name (unless
// the words open with it) and without the code: the one cause, else the code's sentence.
std::string moduleFailureText(const std::string& file, const std::string& path, int32_t code,
                              const std::string& reason, bool withCode,
                              std::string* words = nullptr);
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
