// Tables shared by the codec's readers and writers, built at compile time.
#pragma once

#include <cstdint>

struct ByteTable {
    uint8_t of[256];
};

// The value of a hexadecimal (and so also decimal and octal) digit, NOT_A_DIGIT for any other
// byte; callers compare the value with their base.
constexpr uint8_t NOT_A_DIGIT = 0xFF;

constexpr ByteTable makeDigitTable()
{
    ByteTable table{};
    for (int c = 0; c < 256; ++c) table.of[c] = NOT_A_DIGIT;
    for (int c = '0'; c <= '9'; ++c) table.of[c] = static_cast<uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) table.of[c] = static_cast<uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) table.of[c] = static_cast<uint8_t>(c - 'A' + 10);
    return table;
}

inline constexpr ByteTable kDigitValue = makeDigitTable();

// A byte with its bits in the opposite order: XBM keeps the leftmost pixel in bit 0, the host in
// bit 7.
constexpr uint8_t reverseBits(uint32_t byte)
{
    uint32_t reversed = 0;
    for (uint32_t bit = 0; bit < 8; ++bit) {
        if ((byte >> bit) & 1u) reversed |= 0x80u >> bit;
    }
    return static_cast<uint8_t>(reversed);
}

constexpr ByteTable makeReverseTable()
{
    ByteTable table{};
    for (uint32_t b = 0; b < 256; ++b) table.of[b] = reverseBits(b);
    return table;
}

inline constexpr ByteTable kReverseBits = makeReverseTable();
