// writeXbmHeader: the head of an XBM file, the two #define lines and the array's opening.
//
// The head is assembled in one host buffer and written with a single write at offset 0:
//
//   #define NAME_width W <LF>
//   #define NAME_height H <LF>
//   static unsigned char NAME_bits[] = { <no LF: the first row begins with one>
//
// A blank stands in front of each line feed and behind the brace, as other XBM readers written
// against this layout expect. Every line must fit one line of the reader (TEXT_LINE_MAX
// characters); the array line has the largest fixed part (33 characters), so NAME may have at
// most 222 characters. A longer NAME is refused before anything is taken or written rather than
// cut, since a cut line would no longer read back.
#include <cstdio>
#include <cstring>

#include "xbm_codec.h"

namespace {

constexpr uint32_t kHeadBufferSize = 1024;
constexpr char kArrayLineFormat[] = "static unsigned char %s_bits[] = { ";
// Characters of the array line besides NAME.
constexpr uint32_t kArrayLineFixed = sizeof kArrayLineFormat - 1 - 2;
constexpr uint32_t kHeadNameMax = TEXT_LINE_MAX - kArrayLineFixed;
static_assert(kHeadNameMax == 222, "the array line leaves 222 characters for NAME");

// Formats one line into the line area and appends it to the head at *used.
void appendLine(char* head, uint32_t* used, char* line, const char* format, const char* name,
                int32_t value, bool lineFeed)
{
    hostFill(line, 0, TEXT_LINE_BUFFER);
    std::snprintf(line, TEXT_LINE_BUFFER, format, name, static_cast<int>(value));
    const uint32_t length = static_cast<uint32_t>(std::strlen(line));
    hostCopy(head + *used, line, length);
    *used += length;
    if (lineFeed) head[(*used)++] = '\n';
}

}  // namespace

ResultCode writeXbmHeader(HostFile file, const XbmHeader* header)
{
    const char* name = header->name != nullptr ? header->name : "";
    if (std::strlen(name) > kHeadNameMax) return FLT_ERR_BAD_TEXT;

    char line[TEXT_LINE_BUFFER];
    hostFill(line, 0, sizeof line);
    char* head = static_cast<char*>(hostAlloc(1, kHeadBufferSize, __LINE__, XBM_CODEC_TAG));
    if (head == nullptr) return FLT_ERR_BUFFER_ALLOC;
    hostFill(head, 0, kHeadBufferSize);

    ResultCode result = FLT_SUCCESS;
    uint32_t used = 0;
    if (hostSeek(file, 0, HOST_SEEK_START) < 0) {
        result = FLT_ERR_SEEK;
        goto cleanup;
    }
    // At most 3 * 255 + 2 bytes: the head always fits the buffer.
    appendLine(head, &used, line, "#define %s_width %d ", name, header->width, true);
    appendLine(head, &used, line, "#define %s_height %d ", name, header->height, true);
    appendLine(head, &used, line, kArrayLineFormat, name, 0, false);
    if (hostWrite(file, head, static_cast<int32_t>(used)) != static_cast<int32_t>(used)) {
        result = FLT_ERR_WRITE;
    }

cleanup:
    hostFree(head, __LINE__, XBM_CODEC_TAG);
    return result;
}
