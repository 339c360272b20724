// parseLong: an integer literal as strtol reads it with base 0 (white space, sign, 0x for
// hexadecimal, a leading 0 for octal, decimal otherwise), clamped to the 32-bit range and without
// touching errno. Unlike strtol, a "0x" that no hexadecimal digit follows reads no digit at all.
#include "codec_tables.h"
#include "xbm_codec.h"

namespace {

bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int32_t parseLong(const char* text, const char** end)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (isCSpace(static_cast<char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    uint32_t base = 10;
    if (*p == '0') {
        if (p[1] == 'x' || p[1] == 'X') {
            if (kDigitValue.of[p[2]] >= 16) {
                if (end) *end = text;
                return 0;
            }
            base = 16;
            p += 2;
        } else {
            base = 8;
        }
    }

    // The magnitude saturates just above 2^31, which is all the clamping needs to know.
    constexpr uint64_t kSaturated = 0x80000001u;
    uint64_t magnitude = 0;
    const unsigned char* digits = p;
    for (uint32_t d; (d = kDigitValue.of[*p]) < base; ++p) {
        magnitude = magnitude * base + d;
        if (magnitude > kSaturated) magnitude = kSaturated;
    }
    if (p == digits) {
        if (end) *end = text;
        return 0;
    }
    if (end) *end = reinterpret_cast<const char*>(p);
    if (negative) {
        return magnitude >= 0x80000000u ? INT32_MIN : -static_cast<int32_t>(magnitude);
    }
    return magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
}
