// Words for the filter's result codes and refusals, as the reference host reports them. Made
// here, printed by the verbs.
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

// The words of the filter's result code for the XBM file at path, shown as file, without the
// tool's name: a refusal of its text (FLT_ERR_BAD_FORMAT, FLT_ERR_BAD_TEXT) names the one cause
// that the codec's diagnosis finds ("x.xbm: empty file", "x.xbm is a DXF drawing, not XBM"), or
// what the file is when it opens as another format ("x.pbm is a PBM picture, not XBM"); else the
// code's sentence and reason. *words (where not null): what went wrong without the file's name
// (unless the words open with it) and without the code: the one cause, else the code's sentence.
std::string moduleFailureText(const std::string& file, const std::string& path, int32_t code,
                              const std::string& reason, bool withCode,
                              std::string* words = nullptr);
