#include "result_text.h"

#include "../host/result_codes.h"

ResultText describeResult(int32_t code)
{
    switch (code) {
    case FLT_SUCCESS: return {"FLT_SUCCESS", "success"};
    case FLT_ERR_NO_MEMORY: return {"FLT_ERR_NO_MEMORY", "out of memory"};
    case FLT_ERR_BUFFER_ALLOC:
        return {"FLT_ERR_BUFFER_ALLOC", "cannot allocate a text buffer"};
    case FLT_ERR_SEEK: return {"FLT_ERR_SEEK", "cannot position within the file"};
    case FLT_ERR_WRITE: return {"FLT_ERR_WRITE", "cannot write the file"};
    case FLT_ERR_READ: return {"FLT_ERR_READ", "cannot read the file"};
    case FLT_ERR_NO_FILE_NAME: return {"FLT_ERR_NO_FILE_NAME", "no file name was given"};
    case FLT_ERR_BAD_FORMAT:
        return {"FLT_ERR_BAD_FORMAT",
                "not an XBM picture: a zero width or height, an array of neither char nor short, "
                "or a DXF drawing"};
    case FLT_ERR_FILE_OPEN: return {"FLT_ERR_FILE_OPEN", "cannot open the file"};
    case FLT_ERR_NULL_REQUEST: return {"FLT_ERR_NULL_REQUEST", "the filter got no request"};
    case FLT_ERR_BITS_PER_PIXEL:
        return {"FLT_ERR_BITS_PER_PIXEL", "only pictures of 1 bit per pixel can be saved"};
    case FLT_ERR_BAD_BUFFER:
        return {"FLT_ERR_BAD_BUFFER", "the row buffer does not fit the picture's rows"};
    case FLT_ERR_BAD_TEXT:
        return {"FLT_ERR_BAD_TEXT",
                "malformed XBM text: it ends before the header or the pixels are complete, holds a "
                "byte outside printable ASCII, or runs 255 bytes without a line end or comma"};
    default: return {"unknown", "the filter failed"};
    }
}

std::string failureText(int32_t code, const std::string& reason)
{
    const ResultText text = describeResult(code);
    std::string out = text.sentence;
    if (!reason.empty()) out += ": " + reason;
    return out + ": " + text.name + " (code " + std::to_string(code) + ")";
}
