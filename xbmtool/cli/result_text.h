// Words for the filter's result codes, as the reference host reports them.
#pragma once

#include <cstdint>
#include <string>

struct ResultText {
    const char* name;      // the code's name, FLT_ERR_BAD_TEXT say
    const char* sentence;  // what went wrong, for a user
};

ResultText describeResult(int32_t code);

// "what went wrong[: reason]", with ": FLT_NAME (code N)" behind it when withCode; reason is the
// operating system's, or empty.
std::string failureText(int32_t code, const std::string& reason, bool withCode = true);

// The one cause behind the filter's refusal of an XBM file (FLT_ERR_BAD_FORMAT or
// FLT_ERR_BAD_TEXT), found by looking at the file's bytes as far as head holds them (whole
// tells whether it holds all of the file): "empty file", "x.pbm is a PBM picture, not XBM", "the
// array holds int values, not char or short", ... shown is the file's name as the message gives
// it. Empty when no single cause is found; the code's own sentence stands then.
struct RefusalText {
    std::string words;
    bool namesFile = false;  // the words open with the file's name: "x.pbm is a PBM picture..."
};
RefusalText explainRefusal(int32_t code, const std::string& shown, const std::string& head,
                           bool whole);
