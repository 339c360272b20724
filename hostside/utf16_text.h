// The host names files in 16-bit text (UTF-16); the reference host's own text and Linux's file
// names are bytes, UTF-8 where they are text. Both directions live here, for the stand-in kernel
// and the reference host.
//
// A Linux file name is any string of bytes, and a name that is no valid UTF-8 must reach the same
// file after its trip through the host's 16-bit text. So the bytes are read as UTF-8 where they
// are valid UTF-8, and every byte that is not part of a valid sequence becomes one of the lone
// surrogates U+DC80 to U+DCFF, which no valid UTF-16 text holds; on the way back such a surrogate
// becomes its byte again (Python's "surrogateescape"). Bytes -> UTF-16 -> bytes gives the bytes
// back, whatever they are. Any other lone surrogate stands for no byte and is refused on the way
// to a file name.
//
// Windows names are 16-bit and may hold any lone surrogate; the reference host keeps them as
// WTF-8 (UTF-8 that encodes lone surrogates like other code points), so that UTF-16 -> WTF-8 ->
// UTF-16 gives any Windows name back.
#pragma once

#include <cstdint>
#include <string>

namespace utf16text {

namespace detail {

inline void putUtf8(uint32_t c, std::string* out)
{
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

inline void putUtf16(uint32_t c, std::u16string* out)
{
    if (c >= 0x10000) {
        c -= 0x10000;
        out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out->push_back(static_cast<char16_t>(c));
    }
}

// The code point of the UTF-8 sequence at p, and its length in *length; -1 when the bytes there
// are no valid sequence (a stray continuation byte, a sequence cut short, an overlong form, a
// value beyond U+10FFFF; an encoded surrogate too unless surrogatesAllowed).
inline int32_t decodeUtf8(const unsigned char* p, bool surrogatesAllowed, int* length)
{
    const uint32_t lead = p[0];
    int extra;
    uint32_t c;
    uint32_t least;
    if (lead < 0x80) {
        *length = 1;
        return static_cast<int32_t>(lead);
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, c = lead & 0x07, least = 0x10000;
    } else {
        return -1;
    }
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) return -1;  // also the terminating NUL
        c = (c << 6) | (p[i] & 0x3F);
    }
    if (c < least || c > 0x10FFFF) return -1;
    if (!surrogatesAllowed && c >= 0xD800 && c <= 0xDFFF) return -1;
    *length = extra + 1;
    return static_cast<int32_t>(c);
}

// UTF-16 of bytes up to the first null byte. A file name's bytes (wtf8 false): encoded
// surrogates are no valid sequence, and a byte outside any valid sequence becomes U+DC00 plus
// the byte. WTF-8 (wtf8 true): encoded surrogates stand for themselves, and such a byte becomes
// U+FFFD.
inline std::u16string decodeText(const std::string& bytes, bool wtf8)
{
    std::u16string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.c_str());
    while (*p) {
        int length = 0;
        const int32_t c = decodeUtf8(p, wtf8, &length);
        if (c < 0) {
            out.push_back(wtf8 ? u'\uFFFD' : static_cast<char16_t>(0xDC00 + *p));
            ++p;
            continue;
        }
        putUtf16(static_cast<uint32_t>(c), &out);
        p += length;
    }
    return out;
}

}  // namespace detail

// Appends the bytes of a null-terminated UTF-16 file name to out: UTF-8, and U+DC80 to U+DCFF as
// the single bytes 0x80 to 0xFF that they stand for. False on any other lone surrogate (out then
// holds the part converted before it).
inline bool appendUtf8(const char16_t* text, std::string* out)
{
    for (const char16_t* p = text; *p; ++p) {
        uint32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(p[1]) - 0xDC00);
            ++p;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            out->push_back(static_cast<char>(c - 0xDC00));
            continue;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return false;
        }
        detail::putUtf8(c, out);
    }
    return true;
}

// The UTF-16 form of a file name's bytes, up to the first null byte: valid UTF-8 as the text it
// is, every other byte as U+DC00 plus the byte.
inline std::u16string fromUtf8(const std::string& bytes)
{
    return detail::decodeText(bytes, false);
}

// WTF-8 of a null-terminated UTF-16 text: pairs as their code point, lone surrogates as
// themselves.
inline std::string toWtf8(const char16_t* text)
{
    std::string out;
    for (const char16_t* p = text; *p; ++p) {
        uint32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(p[1]) - 0xDC00);
            ++p;
        }
        detail::putUtf8(c, &out);
    }
    return out;
}

// UTF-16 of WTF-8 text, up to the first null byte; a byte that is no part of a valid sequence
// (the text did not come from toWtf8) becomes U+FFFD.
inline std::u16string fromWtf8(const std::string& text)
{
    return detail::decodeText(text, true);
}

}  // namespace utf16text
