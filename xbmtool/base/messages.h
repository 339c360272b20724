// What the tool says on standard error: its message lines, usage errors, and the captured
// messages of a batch's conversions.
#pragma once

#include <string>

constexpr const char* kToolName = "xbmtool";

// --verbose: every failure of the filter names its code too. Set before any thread starts.
void setVerboseMessages(bool verbose);
bool verboseMessages();

// Prints "xbmtool: <message>" and the hint at VERB's --help (the tool's, verb empty) on standard
// error; returns the exit status of a usage error, 2.
int usageError(const std::string& message, const std::string& verb);

// Prints one line of a message on standard error (or into the capture, below), its control
// characters shown escaped (shownEscaped).
void sayLine(const std::string& line);
// Prints "xbmtool: FILE: <words>" on standard error.
void reportError(const std::string& file, const std::string& words);
// text with its control characters shown as C writes them: "\n", "\r", "\t", "\e" (ESC) and
// "\xHH" for the others and DEL; every other byte as it is. Each message line goes through it.
std::string shownEscaped(const std::string& text);
// How messages name an input or output path: "-" as "standard input" or "standard output".
std::string shownInput(const std::string& path);
std::string shownOutput(const std::string& path);
// Gathers the calling thread's messages (every line of sayLine) in *into rather than printing them,
// until called with null; for conversions that run at once and report in order.
void captureMessages(std::string* into);
