// Words for the filter's result codes, as the reference host reports them.
#pragma once

#include <cstdint>
#include <string>

struct ResultText {
    const char* name;      // the code's name, FLT_ERR_BAD_TEXT say
    const char* sentence;  // what went wrong, for a user
};

ResultText describeResult(int32_t code);

// "what went wrong[: reason]: FLT_NAME (code N)"; reason is the operating system's, or empty.
std::string failureText(int32_t code, const std::string& reason);
