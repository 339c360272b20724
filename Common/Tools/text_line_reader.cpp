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

// Ordered so that the classes a line passes unchanged (space and visible text) come last.
enum CharClass : uint8_t {
    CLASS_FORBIDDEN = 0,
    CLASS_TAB,
    CLASS_LINE_END,
    CLASS_SPACE,
    CLASS_VISIBLE,
};

struct CharClassTable {
    uint8_t of[256];
};

constexpr CharClassTable makeCharClassTable()
{
    CharClassTable table{};
    for (int c = 0x21; c <= 0x7E; ++c) table.of[c] = CLASS_VISIBLE;
    table.of[0x20] = CLASS_SPACE;
    table.of[0x09] = CLASS_TAB;       // tab
    table.of[0x0A] = CLASS_LINE_END;  // line feed
    table.of[0x0D] = CLASS_LINE_END;  // carriage return
    return table;
}

constexpr CharClassTable kCharClass = makeCharClassTable();

// True when any of the 8 bytes lies outside 0x20 to 0x7E: such a byte, or a borrow or carry
// that only such a byte can start, sets a high bit. Lets the scan pass plain text a word at a
// time.
inline bool holdsUnprintable(const unsigned char* p)
{
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    constexpr uint64_t kOnes = 0x0101010101010101u;
    return ((word - 0x20 * kOnes) | (word + kOnes) | word) & (0x80 * kOnes);
}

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
    // A NUL behind the bytes read stops both scans without a bounds test: n is at most 255 and
    // the buffer has 256 bytes.
    bytes[n] = '\0';
    uint32_t i = 0;

    // Before text: blanks, tabs and line ends, all of which become spaces.
    for (;; ++i) {
        const uint8_t cls = kCharClass.of[bytes[i]];
        if (cls == CLASS_VISIBLE) break;
        if (cls == CLASS_FORBIDDEN) {
            if (i == n) break;
            return FLT_ERR_BAD_TEXT;
        }
        if (cls != CLASS_SPACE) bytes[i] = ' ';
    }

    // After text: printable bytes pass in the tight loop; a tab becomes a space, a line end ends
    // the line.
    for (;; ++i) {
        while (i + 8 <= n && !holdsUnprintable(bytes + i)) i += 8;
        while (kCharClass.of[bytes[i]] >= CLASS_SPACE) ++i;
        const uint8_t cls = kCharClass.of[bytes[i]];
        if (cls == CLASS_TAB) {
            bytes[i] = ' ';
            continue;
        }
        if (cls == CLASS_LINE_END) break;
        if (i == n) break;
        return FLT_ERR_BAD_TEXT;
    }

    uint32_t end = i;  // index of the NUL that ends the delivered line
    if (i == n && n == TEXT_LINE_MAX) {
        // No line end among the bytes read: cut at the last comma.
        uint32_t comma = n;
        while (comma > 0 && bytes[comma - 1] != ',') --comma;
        if (comma == 0) return FLT_ERR_BAD_TEXT;
        end = comma - 1;
    }
    bytes[end] = '\0';

    const int64_t next = static_cast<int64_t>(start) + end + 1;
    if (next > INT32_MAX || hostSeek(file, static_cast<int32_t>(next), HOST_SEEK_START) < 0) {
        return FLT_ERR_SEEK;
    }
    return FLT_SUCCESS;
}
