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
#include <cstring>

#include "xbm_codec.h"

namespace {

constexpr uint32_t kHeadBufferSize = 1024;
constexpr char kArrayLineStart[] = "static unsigned char ";
constexpr char kArrayLineEnd[] = "_bits[] = { ";
// Characters of the array line besides NAME.
constexpr uint32_t kArrayLineFixed = sizeof kArrayLineStart - 1 + sizeof kArrayLineEnd - 1;
constexpr uint32_t kHeadNameMax = TEXT_LINE_MAX - kArrayLineFixed;
static_assert(kHeadNameMax == 222, "the array line leaves 222 characters for NAME");

// The line area holds one line of at most TEXT_LINE_MAX characters and its NUL; NAME is at most
// kHeadNameMax characters, so every line below fits it.
struct LineText {
    char* text;
    uint32_t length;
};

void put(LineText* line, const char* text)
{
    while (*text != '\0') line->text[line->length++] = *text++;
}

// The value in decimal, as "%d" writes it. Assembled by hand: a formatted print would pull the
// cross compiler's own printf family into the DLL, several times the size of everything else.
void putDecimal(LineText* line, int32_t value)
{
    char digits[12];
    uint32_t count = 0;
    // Unsigned, so that the most negative value has a magnitude too.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0);
    if (value < 0) line->text[line->length++] = '-';
    while (count != 0) line->text[line->length++] = digits[--count];
}

// "#define NAME_SUFFIX VALUE " into the line area, appended to the head at *used with its LF.
void appendDefine(char* head, uint32_t* used, char* area, const char* name, const char* suffix,
                  int32_t value)
{
    hostFill(area, 0, TEXT_LINE_BUFFER);
    LineText line = {area, 0};
    put(&line, "#define ");
    put(&line, name);
    put(&line, suffix);
    putDecimal(&line, value);
    put(&line, " ");
    hostCopy(head + *used, area, line.length);
    *used += line.length;
    head[(*used)++] = '\n';
}

// "static unsigned char NAME_bits[] = { ", appended without a line end: the first row begins
// with one.
void appendArrayLine(char* head, uint32_t* used, char* area, const char* name)
{
    hostFill(area, 0, TEXT_LINE_BUFFER);
    LineText line = {area, 0};
    put(&line, kArrayLineStart);
    put(&line, name);
    put(&line, kArrayLineEnd);
    hostCopy(head + *used, area, line.length);
    *used += line.length;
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
    appendDefine(head, &used, line, name, "_width ", header->width);
    appendDefine(head, &used, line, name, "_height ", header->height);
    appendArrayLine(head, &used, line, name);
    if (hostWrite(file, head, static_cast<int32_t>(used)) != static_cast<int32_t>(used)) {
        result = FLT_ERR_WRITE;
    }

cleanup:
    hostFree(head, __LINE__, XBM_CODEC_TAG);
    return result;
}
