/*
 * Turns a filter result code into its constant's name and an English sentence, each found by a
 * switch of its own, and joins both with the number and an optional reason into one message. A
 * code that neither switch lists still yields text.
 */
#include "result_text.h"

#include "../host/result_codes.h"

namespace {

// The name comes from the one table of the codes, so that it cannot drift from the value.
const char* resultName(int32_t code)
{
    switch (code) {
#define XBMTOOL_NAME_CASE(name, value, meaning) \
    case value: return #name;
        // Expands to one case per table row, so two rows with the same value do not compile. A new
        // row gets its name here, but its sentence must be added to sentenceOf by hand.
        FLT_RESULT_CODES(XBMTOOL_NAME_CASE)
#undef XBMTOOL_NAME_CASE
    default: return "unknown";
    }
}

const char* sentenceOf(int32_t code)
{
    switch (code) {
    case FLT_SUCCESS: return "success";
    case FLT_ERR_NO_MEMORY: return "out of memory";
    case FLT_ERR_BUFFER_ALLOC: return "cannot allocate a text buffer";
    case FLT_ERR_SEEK: return "cannot position within the file";
    case FLT_ERR_WRITE: return "cannot write the file";
    case FLT_ERR_READ: return "cannot read the file";
    case FLT_ERR_NO_FILE_NAME: return "no file name was given";
    case FLT_ERR_BAD_FORMAT:
        return "not an XBM picture: a width or height that is not positive or too large, an array "
               "of neither char nor short, or a DXF drawing";
    case FLT_ERR_FILE_OPEN: return "cannot open the file";
    case FLT_ERR_NULL_REQUEST: return "the filter got no request";
    case FLT_ERR_BITS_PER_PIXEL: return "only pictures of 1 bit per pixel can be saved";
    case FLT_ERR_BAD_BUFFER: return "the row buffer does not fit the picture's rows";
    case FLT_ERR_BAD_TEXT:
        return "malformed XBM text: it ends before the header or the pixels are complete, holds a "
               "byte outside printable ASCII outside comments, or runs 255 bytes without a line end, "
               "comma or blank";
    default: return "the filter failed";
    }
}

}  // namespace

ResultText describeResult(int32_t code)
{
    // Both pointers refer to string literals: they stay valid throughout the program and are not
    // freed.
    return {resultName(code), sentenceOf(code)};
}

std::string failureText(int32_t code, const std::string& reason)
{
    const ResultText text = describeResult(code);
    std::string out = text.sentence;
    // An empty reason drops its colon too: "cannot write the file: FLT_ERR_WRITE (code N)".
    if (!reason.empty()) out += ": " + reason;
    return out + ": " + text.name + " (code " + std::to_string(code) + ")";
}
