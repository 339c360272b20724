// Words for the filter's result codes, as the reference host reports them.
#pragma once

#include <cstdint>

struct ResultText {
    const char* name;      // the code's name, FLT_ERR_BAD_TEXT say
    const char* sentence;  // what went wrong, for a user
};

ResultText describeResult(int32_t code);
