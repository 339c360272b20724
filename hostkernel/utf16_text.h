// The host names files in 16-bit text (UTF-16); the reference host's own text and Linux's file
// names are UTF-8. Both directions live here, for the stand-in kernel and the reference host.
//
// They are not mirror images. A name that reaches the file system must stand for the file the
// host meant, so a lone surrogate, which no UTF-8 name can hold, is refused. A name coming from
// the command line is only carried over to the host: malformed bytes become U+FFFD.
#pragma once

#include <cstdint>
#include <string>

namespace utf16text {

// Appends the UTF-8 form of a null-terminated UTF-16 text to out; false on a lone surrogate
// (out then holds the part converted before it).
inline bool appendUtf8(const char16_t* text, std::string* out)
{
    for (const char16_t* p = text; *p; ++p) {
        uint32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (p[1] < 0xDC00 || p[1] > 0xDFFF) return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(p[1]) - 0xDC00);
            ++p;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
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
    return true;
}

// The UTF-16 form of a UTF-8 text, up to its first null byte. A stray continuation byte, or a
// sequence cut short, becomes U+FFFD; overlong forms and encoded surrogates are taken as they
// decode.
inline std::u16string fromUtf8(const std::string& utf8)
{
    std::u16string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8.c_str());
    while (*p) {
        uint32_t c = *p++;
        int extra = 0;
        if (c >= 0xF0 && c < 0xF8) {
            c &= 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            c &= 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            c &= 0x1F;
            extra = 1;
        } else if (c >= 0x80) {
            c = 0xFFFD;  // a stray continuation byte
        }
        for (; extra > 0 && (*p & 0xC0) == 0x80; --extra) c = (c << 6) | (*p++ & 0x3F);
        if (extra > 0) c = 0xFFFD;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

}  // namespace utf16text
