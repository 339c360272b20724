// readTextLine: hands out the text one line at a time, never more than TEXT_LINE_MAX characters.
//
// Only printable ASCII, tab, carriage return and line feed may appear in XBM text; anything else
// is refused. Line ends met before the line's first visible character are blanks, so blank
// lines and the LF of a CR LF pair end up as spaces in front of the next line.
//
// A stretch of TEXT_LINE_MAX bytes with no line end after text is cut behind its last comma. The
// comma itself is consumed as the cut's line end and not delivered, so that the next line starts
// on the byte right behind it: a writer that puts a whole array on one line without blanks
// ("0x01,0x02,...") loses no digit at the seam, and every caller may rely on one rule: the file
// stands exactly one byte behind the delivered text.
#include <cstring>

#include "xbm_codec.h"

namespace {

enum CharClass : uint8_t {
    CLASS_FORBIDDEN = 0,
    CLASS_SPACE,
    CLASS_TAB,
    CLASS_LINE_END,
    CLASS_VISIBLE,
};

struct CharClassTable {
    uint8_t of[256];
};

constexpr CharClassTable makeCharClassTable()
{
    CharClassTable table{};
    for (int c = 0x21; c <= 0x7E; ++c) table.of[c] = CLASS_VISIBLE;
    table.of[' '] = CLASS_SPACE;
    table.of['\t'] = CLASS_TAB;
    table.of['\n'] = CLASS_LINE_END;
    table.of['\r'] = CLASS_LINE_END;
    return table;
}

constexpr CharClassTable kCharClass = makeCharClassTable();

}  // namespace

ResultCode readTextLine(HostFile file, char* line)
{
    if (isBadWritePtr(line, TEXT_LINE_BUFFER)) return FLT_ERR_BAD_BUFFER;
    line[TEXT_LINE_MAX] = '\0';

    const int32_t start = hostSeek(file, 0, HOST_SEEK_CURRENT);
    // Every later position is computed from this one; without it the text would be misread.
    if (start < 0) return FLT_ERR_SEEK;

    const int32_t count = hostRead(file, line, static_cast<int32_t>(TEXT_LINE_MAX));
    if (count < 0 || count > static_cast<int32_t>(TEXT_LINE_MAX)) return FLT_ERR_READ;
    if (count == 0) return FLT_ERR_BAD_TEXT;

    const uint32_t n = static_cast<uint32_t>(count);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(line);
    bool afterText = false;
    uint32_t end = n;  // index of the NUL that ends the delivered line
    for (uint32_t i = 0; i < n; ++i) {
        switch (kCharClass.of[bytes[i]]) {
        case CLASS_VISIBLE:
            afterText = true;
            break;
        case CLASS_SPACE:
            break;
        case CLASS_TAB:
            bytes[i] = ' ';
            break;
        case CLASS_LINE_END:
            if (afterText) {
                bytes[i] = '\0';
                end = i;
                goto scanned;
            }
            bytes[i] = ' ';
            break;
        default:
            return FLT_ERR_BAD_TEXT;
        }
    }
    if (n == TEXT_LINE_MAX) {
        const void* comma = nullptr;
        for (uint32_t i = n; i-- > 0;) {
            if (bytes[i] == ',') {
                comma = bytes + i;
                break;
            }
        }
        if (comma == nullptr) return FLT_ERR_BAD_TEXT;
        end = static_cast<uint32_t>(static_cast<const unsigned char*>(comma) - bytes);
    }
    bytes[end] = '\0';

scanned : {
    const int64_t next = static_cast<int64_t>(start) + end + 1;
    if (next > INT32_MAX || hostSeek(file, static_cast<int32_t>(next), HOST_SEEK_START) < 0) {
        return FLT_ERR_SEEK;
    }
}
    return FLT_SUCCESS;
}
