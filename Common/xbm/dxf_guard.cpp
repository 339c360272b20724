// looksLikeDxf: refuses text that opens like a DXF drawing before the XBM header is read. A DXF
// file begins with a comment (group code 999) or with the group code 0 and the word SECTION.
#include "xbm_entry.h"

namespace {

constexpr uint32_t kGuardTextLength = 1024;

// Word splitting that keeps its position in the caller's context.
struct WordCursor {
    const char* next;
};

bool isDelimiter(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The next word of the text (ending at its first NUL), or false when there is none.
bool nextWord(WordCursor* cursor, const char** word, uint32_t* length)
{
    const char* p = cursor->next;
    while (isDelimiter(*p)) ++p;
    if (*p == '\0') return false;
    const char* begin = p;
    while (*p != '\0' && !isDelimiter(*p)) ++p;
    *word = begin;
    *length = static_cast<uint32_t>(p - begin);
    cursor->next = p;
    return true;
}

bool wordIs(const char* word, uint32_t length, const char* expected)
{
    uint32_t i = 0;
    for (; i < length; ++i) {
        if (expected[i] == '\0' || word[i] != expected[i]) return false;
    }
    return expected[i] == '\0';
}

// ASCII letters compared without regard to case.
bool wordIsFolded(const char* word, uint32_t length, const char* expected)
{
    uint32_t i = 0;
    for (; i < length; ++i) {
        char c = word[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (expected[i] == '\0' || c != expected[i]) return false;
    }
    return expected[i] == '\0';
}

bool opensLikeDxf(const char* text)
{
    WordCursor cursor{text};
    const char* word = nullptr;
    uint32_t length = 0;
    if (!nextWord(&cursor, &word, &length)) return false;
    if (wordIs(word, length, "999")) return true;
    if (!wordIs(word, length, "0")) return false;
    return nextWord(&cursor, &word, &length) && wordIsFolded(word, length, "SECTION");
}

}  // namespace

ResultCode looksLikeDxf(const InfoRequest* request)
{
    char* text = static_cast<char*>(hostAlloc(kGuardTextLength + 1, 1, __LINE__, XBM_ENTRY_TAG));
    if (text == nullptr) return FLT_ERR_NO_MEMORY;
    hostFill(text, 0, kGuardTextLength + 1);

    // Neither result is examined: what a short or failed read leaves unread stays zero.
    hostSeek(request->fileHandle, 0, HOST_SEEK_START);
    hostRead(request->fileHandle, text, static_cast<int32_t>(kGuardTextLength));
    text[kGuardTextLength] = '\0';

    ResultCode result = FLT_ERR_BAD_FORMAT;
    if (opensLikeDxf(text)) {
        hostSeek(request->fileHandle, 0, HOST_SEEK_START);
        result = 1;
    }
    hostFree(text, __LINE__, XBM_ENTRY_TAG);
    return result;
}
