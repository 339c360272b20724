// readTextLine: hands out the text one line at a time, never more than TEXT_LINE_MAX characters.
//
// Only printable ASCII, tab, carriage return and line feed may appear in XBM text outside
// comments, and bytes above 0x7E inside C string literals and character constants too; anything
// else is refused, which turns binary files away at their first bytes. Line
// ends met before the line's first visible character are blanks, so blank lines and the LF of a
// CR LF pair end up as spaces in front of the next line.
//
// Comments are C's: "/* ... */", which may span lines, and "//" up to the line end. Each one is
// delivered as blanks of its own length, so that the callers see no word, number, comma or brace
// inside it, and the file positions they compute from a line's length stay exact. Inside a
// comment bytes above 0x7E are allowed too (a UTF-8 or Latin-1 copyright sign, a name); control
// bytes other than tab and the line ends are refused there as well. A comment that is still open
// at the end of a delivered line is remembered in the caller's TextScan, the only state that
// outlives a call; a caller that passes none starts every line outside comments.
//
// Blanks, line ends and comments in front of a line's first visible character do not count
// against the 255-byte window: a window that holds nothing else is passed over whole and the
// next one read, and a line whose text would not fit behind its leading blanks is read again
// from its first visible byte. Such passed-over bytes are not delivered.
//
// A stretch of TEXT_LINE_MAX bytes with no line end after text is cut behind its last comma, or,
// lacking a comma, at its last blank. The comma or blank itself is consumed as the cut's line end
// and not delivered, so that the next line starts on the byte right behind it: a writer that puts
// a whole array on one line without blanks ("0x01,0x02,...") loses no digit at the seam, and every
// caller may rely on one rule: the file stands exactly one byte behind the delivered text.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "xbm_codec.h"

namespace {

// Ordered so that the classes a line passes unchanged (space and visible text) come last.
enum CharClass : uint8_t {
    CLASS_FORBIDDEN = 0,
    CLASS_HIGH,  // 0x80 to 0xFF: allowed inside comments, strings and character constants only
    CLASS_TAB,
    CLASS_LINE_END,
    CLASS_SLASH,  // may open a comment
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
    for (int c = 0x80; c <= 0xFF; ++c) table.of[c] = CLASS_HIGH;
    table.of[0x20] = CLASS_SPACE;
    table.of[0x09] = CLASS_TAB;       // tab
    table.of[0x0B] = CLASS_TAB;       // vertical tab: white space to C, a blank here
    table.of[0x0C] = CLASS_TAB;       // form feed, likewise
    table.of[0x0A] = CLASS_LINE_END;  // line feed
    table.of[0x0D] = CLASS_LINE_END;  // carriage return
    table.of[static_cast<unsigned char>('/')] = CLASS_SLASH;
    return table;
}

constexpr CharClassTable kCharClass = makeCharClassTable();

// True when any of the 8 bytes lies outside 0x20 to 0x7E or is a "/": such a byte, or a borrow
// or carry that only such a byte can start, sets a high bit. Lets the scan pass plain text a word
// at a time.
inline bool holdsSpecial(const unsigned char* p)
{
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHigh = 0x80 * kOnes;
    const uint64_t unprintable = (word - 0x20 * kOnes) | (word + kOnes) | word;
    const uint64_t slashes = word ^ (static_cast<uint64_t>('/') * kOnes);
    const uint64_t slash = (slashes - kOnes) & ~slashes;
    return (unprintable | slash) & kHigh;
}

#if defined(__SSE2__)
// The bits of the 16 bytes at p that are not plain text: below 0x20 or above 0x7E (as signed
// bytes, both below 0x20 but for 0x7F), or "/". The same bytes that holdsSpecial looks for, 16 at
// a time, where the processor has the instructions for it.
inline uint32_t specialBits16(const unsigned char* p)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i low = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
    const __m128i del = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F));
    const __m128i slash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('/'));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(low, del), slash)));
}
#endif

constexpr uint32_t kNoIndex = TEXT_NO_INDEX;

// Whether the byte at index end of the line stands inside a C string literal or character
// constant that opens in front of it on the line: the quotes from the line's start counted,
// escapes passed over. Asked only for a byte above 0x7E outside comments, which is allowed
// there and nowhere else outside comments.
[[gnu::noinline]] bool insideQuotes(const unsigned char* bytes, uint32_t end)
{
    unsigned char quote = 0;
    for (uint32_t k = 0; k < end; ++k) {
        const unsigned char c = bytes[k];
        if (quote != 0) {
            if (c == '\\') {
                ++k;
            } else if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        }
    }
    return quote != 0;
}

// insideQuotes for a comment opener, which lines of values without any quote hold often: the
// quotes are looked for first, many bytes at a time.
inline bool opensInQuotes(const unsigned char* bytes, uint32_t end)
{
    if (std::memchr(bytes, '"', end) == nullptr && std::memchr(bytes, '\'', end) == nullptr) {
        return false;
    }
    return insideQuotes(bytes, end);
}

// The UTF-8 byte-order mark that some editors put in front of a text.
constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

// Reads the next window of at most TEXT_LINE_MAX bytes from where the file stands, which is
// window->start, and leaves it unscanned. Kept out of line: it is the same code for the first
// window and the rare further ones, and the module's size counts.
[[gnu::noinline]] ResultCode readWindow(HostFile file, unsigned char* bytes, TextLineRead* window)
{
    const int32_t count = hostRead(file, bytes, static_cast<int32_t>(TEXT_LINE_MAX));
    if (count < 0 || count > static_cast<int32_t>(TEXT_LINE_MAX)) return FLT_ERR_READ;
    if (count == 0) {
        window->count = 0;  // the text ended here
        return FLT_ERR_BAD_TEXT;
    }

    const uint32_t n = static_cast<uint32_t>(count);
    // A NUL behind the bytes read stops every scan without a bounds test: n is at most 255 and
    // the buffer has 256 bytes. A short read clears the rest as well, so that every byte of the
    // buffer holds a value and the row decoder may look at a few bytes at once without minding
    // where the line ends.
    if (n < TEXT_LINE_MAX) {
        std::memset(bytes + n, 0, TEXT_LINE_BUFFER - n);
    } else {
        bytes[n] = '\0';
    }
    window->count = n;
    window->first = kNoIndex;
    window->plainEnd = 0;
    if (window->start == 0 && n >= 3 && std::memcmp(bytes, kByteOrderMark, 3) == 0) {
        std::memset(bytes, ' ', 3);
        window->plainEnd = 3;
    }
    return FLT_SUCCESS;
}

// The window behind the one just scanned, read from start, and the scan's place in it.
ResultCode readNextWindow(HostFile file, unsigned char* bytes, int32_t start, TextLineRead* window,
                          uint32_t* i, uint32_t* first)
{
    window->start = start;
    const ResultCode result = readWindow(file, bytes, window);
    *i = window->plainEnd;
    *first = kNoIndex;
    return result;
}

// A refusal of the window's text at index (kNoIndex: nowhere to cut), as endTextLine leaves it.
[[gnu::cold]] ResultCode refuseByte(TextLineRead* window, uint32_t index)
{
    window->length = index;
    return FLT_ERR_BAD_TEXT;
}

}  // namespace

void noteLineRefusal(XbmRefusal* refusal, const char* line, const TextLineRead* window,
                     const TextScan* scan)
{
    if (refusal == nullptr) return;
    refusal->culprit[0] = '\0';
    refusal->offset = window->start;
    if (window->count == 0) {
        refusal->kind = XBM_REFUSAL_TEXT_ENDS;
        refusal->subject = scan != nullptr && (scan->comment == TEXT_SCAN_BLOCK ||
                                               scan->comment == TEXT_SCAN_BLOCK_STAR)
                               ? 1
                               : 0;
    } else if (window->length == kNoIndex) {
        refusal->kind = XBM_REFUSAL_STRETCH;
        refusal->offset = window->start + static_cast<int32_t>(window->first);
    } else {
        refusal->kind = XBM_REFUSAL_BYTE;
        refusal->offset = window->start + static_cast<int32_t>(window->length);
        refusal->value = static_cast<unsigned char>(line[window->length]);
    }
}

[[gnu::noinline]] ResultCode startTextLine(HostFile file, char* line, TextLineRead* window)
{
    if (isBadWritePtr(line, TEXT_LINE_BUFFER)) return FLT_ERR_BAD_BUFFER;
    line[TEXT_LINE_MAX] = '\0';

    window->start = hostSeek(file, 0, HOST_SEEK_CURRENT);
    // Every later position is computed from this one; without it the text would be misread.
    if (window->start < 0) return FLT_ERR_SEEK;
    return readWindow(file, reinterpret_cast<unsigned char*>(line), window);
}

// The two steps are kept apart here too: one copy of each serves both kinds of callers.
ResultCode readTextLine(HostFile file, char* line, TextScan* scan, XbmRefusal* refusal)
{
    TextLineRead window;
    ResultCode result = startTextLine(file, line, &window);
    if (result == FLT_SUCCESS) result = endTextLine(file, line, scan, &window);
    if (result == FLT_ERR_BAD_TEXT) noteLineRefusal(refusal, line, &window, scan);
    return result;
}

[[gnu::noinline]] ResultCode endTextLine(HostFile file, char* line, TextScan* scan,
                                        TextLineRead* window)
{
    int32_t start = window->start;
    uint8_t comment = scan != nullptr ? scan->comment : static_cast<uint8_t>(TEXT_SCAN_CODE);
    const bool strings = scan != nullptr && scan->strings != 0;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(line);
    uint32_t end = 0;  // index of the NUL that ends the delivered line
    // The caller may have passed over plain text at the window's front: the scan goes on behind
    // it, as if it had passed over those bytes itself.
    uint32_t i = window->plainEnd;
    uint32_t first = window->first;  // the first visible byte outside comments
    for (;;) {
        const uint32_t n = window->count;
        // Text passed over up to a line end, as most lines of values are: the line ends there.
        bool lineEnded = first != kNoIndex && i < n && kCharClass.of[bytes[i]] == CLASS_LINE_END;
        while (!lineEnded) {
            if (comment == TEXT_SCAN_CODE) {
                // Leading spaces, a line's first visible byte and the line end behind its text
                // are taken before the switch, whose indirect jump the processor mispredicts
                // when every line sends it the same few ways in turn.
                if (first == kNoIndex) {
                    while (bytes[i] == ' ') ++i;
                    if (kCharClass.of[bytes[i]] == CLASS_VISIBLE) first = i++;
                }
                if (first != kNoIndex) {
                    // Plain text passes in the tight loops; a tab becomes a space.
                    bool special = false;  // bytes[i] is known to be no plain text
#if defined(__SSE2__)
                    // 32 bytes a step while they last: a typical line of values is over in
                    // two or three steps.
                    for (;;) {
                        uint32_t bits;
                        if (i + 32 <= n) {
                            bits = specialBits16(bytes + i) | specialBits16(bytes + i + 16) << 16;
                        } else if (i + 16 <= n) {
                            bits = specialBits16(bytes + i);
                        } else {
                            break;
                        }
                        if (bits != 0) {
                            i += static_cast<uint32_t>(__builtin_ctz(bits));
                            special = true;
                            break;
                        }
                        i += i + 32 <= n ? 32 : 16;
                    }
#endif
                    if (!special) {
                        while (i + 8 <= n && !holdsSpecial(bytes + i)) i += 8;
                        while (kCharClass.of[bytes[i]] >= CLASS_SPACE) ++i;
                    }
                    if (kCharClass.of[bytes[i]] == CLASS_LINE_END) {
                        lineEnded = true;
                        continue;
                    }
                }
                switch (kCharClass.of[bytes[i]]) {
                case CLASS_VISIBLE:
                    if (first == kNoIndex) first = i;
                    ++i;
                    break;
                case CLASS_SPACE:
                    ++i;
                    break;
                case CLASS_TAB:
                    bytes[i++] = ' ';
                    break;
                case CLASS_LINE_END:
                    if (first != kNoIndex) {
                        lineEnded = true;
                    } else {
                        bytes[i++] = ' ';
                    }
                    break;
                case CLASS_SLASH:
                    // "/*" and "//" inside a string ("http://...") open no comment.
                    if ((bytes[i + 1] == '*' || bytes[i + 1] == '/') &&
                        !(strings && opensInQuotes(bytes, i))) {
                        comment = bytes[i + 1] == '*' ? TEXT_SCAN_BLOCK : TEXT_SCAN_LINE_COMMENT;
                        bytes[i] = ' ';
                        bytes[i + 1] = ' ';
                        i += 2;
                    } else {
                        // Also a slash that ends the bytes read: it is read again with its
                        // successor, since no cut can fall behind it.
                        if (first == kNoIndex) first = i;
                        ++i;
                    }
                    break;
                case CLASS_HIGH:
                    // UTF-8 or Latin-1 text in a string ("Température") is no picture either.
                    if (!insideQuotes(bytes, i)) return refuseByte(window, i);
                    ++i;
                    break;
                default:
                    if (i != n) return refuseByte(window, i);
                    lineEnded = true;
                    break;
                }
                continue;
            }
            // Inside a comment: everything but control bytes is passed over as blanks.
            const uint8_t cls = kCharClass.of[bytes[i]];
            if (cls == CLASS_FORBIDDEN) {
                if (i != n) return refuseByte(window, i);
                break;
            }
            if (cls == CLASS_LINE_END) {
                if (comment == TEXT_SCAN_LINE_COMMENT) {
                    comment = TEXT_SCAN_CODE;
                    continue;  // the line end is taken as outside the comment
                }
                if (comment == TEXT_SCAN_LINE_SPLICE) {
                    // C joins the lines before it looks for comments: the next line is part
                    // of this one. A CR stays in the splice, so that its LF is taken too.
                    if (bytes[i] == '\n') comment = TEXT_SCAN_LINE_COMMENT;
                    bytes[i++] = ' ';
                    continue;
                }
                comment = TEXT_SCAN_BLOCK;  // "*" and "/" across a line end close nothing
                if (first != kNoIndex) break;
                bytes[i++] = ' ';
                continue;
            }
            if (comment == TEXT_SCAN_LINE_COMMENT || comment == TEXT_SCAN_LINE_SPLICE) {
                // A backslash with only blanks behind it splices the line end, as the C
                // compilers take it.
                if (bytes[i] == '\\') {
                    comment = TEXT_SCAN_LINE_SPLICE;
                } else if (cls != CLASS_SPACE && cls != CLASS_TAB) {
                    comment = TEXT_SCAN_LINE_COMMENT;
                }
            } else {
                if (bytes[i] == '/' && comment == TEXT_SCAN_BLOCK_STAR) {
                    comment = TEXT_SCAN_CODE;
                } else {
                    comment = bytes[i] == '*' ? TEXT_SCAN_BLOCK_STAR : TEXT_SCAN_BLOCK;
                }
            }
            bytes[i++] = ' ';
        }

        if (i < n) {
            end = i;  // a line end after text
            break;
        }
        if (n < TEXT_LINE_MAX) {
            end = n;  // the text ended: the line is everything read
            break;
        }
        if (first == kNoIndex) {
            // Nothing but blanks, line ends and comments: they do not count; read on behind
            // them, where the file already stands.
            if (static_cast<int64_t>(start) + n > INT32_MAX) return FLT_ERR_SEEK;
            start += static_cast<int32_t>(n);
            const ResultCode result = readNextWindow(file, bytes, start, window, &i, &first);
            if (result != FLT_SUCCESS) {
                // The text may end here inside a comment: the scan says so to the caller.
                if (scan != nullptr) scan->comment = comment;
                return result;
            }
            continue;
        }

        // No line end among the bytes read: cut at the last comma; or else read the line again
        // from its first visible byte when blanks in front took the room; or else cut at the
        // last blank. Behind a comma, or behind a blank that other bytes than blanks follow, no
        // comment is open; the bytes behind the cut are read again by the next call.
        uint32_t cut = kNoIndex;
        for (uint32_t k = n; k-- > first;) {
            if (bytes[k] == ',') {
                cut = k;
                break;
            }
        }
        if (cut == kNoIndex && first > 0) {
            start += static_cast<int32_t>(first);
            if (hostSeek(file, start, HOST_SEEK_START) < 0) return FLT_ERR_SEEK;
            comment = TEXT_SCAN_CODE;
            const ResultCode result = readNextWindow(file, bytes, start, window, &i, &first);
            if (result != FLT_SUCCESS) return result;
            continue;
        }
        if (cut != kNoIndex) {
            comment = TEXT_SCAN_CODE;
        } else if (bytes[n - 1] == ' ') {
            cut = n - 1;  // the comment state is the one behind all bytes read
        } else {
            for (uint32_t k = n; k-- > first;) {
                if (bytes[k] == ' ') {
                    cut = k;
                    break;
                }
            }
            comment = TEXT_SCAN_CODE;
        }
        if (cut == kNoIndex) {
            window->first = first;
            return refuseByte(window, kNoIndex);
        }
        end = cut;
        break;
    }
    window->cutAtComma = bytes[end] == ',' ? 1 : 0;
    bytes[end] = '\0';
    window->length = end;
    if (scan != nullptr) scan->comment = comment;

    const int64_t next = static_cast<int64_t>(start) + end + 1;
    if (next > INT32_MAX || hostSeek(file, static_cast<int32_t>(next), HOST_SEEK_START) < 0) {
        return FLT_ERR_SEEK;
    }
    return FLT_SUCCESS;
}
