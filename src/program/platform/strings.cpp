/*
 * Works on NUL-terminated strings byte by byte, in buffers whose capacity the caller must
 * guarantee. Searching, appending and padding begin with string_length, so the text they extend or
 * scan has to be terminated already. The number routines use fixed sizes instead: a digit count
 * for format_int, four bytes for add_long.
 */
#include "program/platform/strings.hpp"

#include <cstring>

namespace platform {

int string_length(const char* s) {
    int n = 0;
    while (s[n]) ++n;
    return n;
}

int string_compare(const char* a, const char* b) {
    auto ua = reinterpret_cast<const unsigned char*>(a);
    auto ub = reinterpret_cast<const unsigned char*>(b);
    while (*ua == *ub && *ua) {
        ++ua;
        ++ub;
    }
    return *ua - *ub;
}

int string_find(const char* needle, const char* text) {
    int n = string_length(needle), t = string_length(text);
    // A needle longer than text makes the bound negative, which skips the loop. An empty needle
    // matches only the terminator, so "abc" gives 3.
    for (int i = 0; i <= t - n; ++i) {
        if (needle[0] != text[i]) continue;
        int j = 0;
        while (j < n && needle[j] == text[i + j]) ++j;
        if (j == n) return i;
    }
    return -1;
}

char* string_append_list(char* dest, std::initializer_list<const char*> parts) {
    char* end = dest + string_length(dest);
    for (const char* s : parts)
        while (*s) *end++ = *s++;
    *end = 0;
    return dest;
}

char* string_copy_range(char* dest, const char* src, int from) {
    // An empty src makes the upper bound -1, which leaves dest empty.
    return string_copy_range(dest, src, from, string_length(src) - 1);
}

char* string_copy_range(char* dest, const char* src, int from, int to) {
    // Copies forward byte by byte, so a destination inside the source's tail still works.
    int k = 0;
    for (int i = from; i <= to; ++i) dest[k++] = src[i];
    dest[k] = 0;
    return dest;
}

char* string_pad(char* text, int width) {
    int n = string_length(text);
    while (n < width) text[n++] = ' ';
    text[n] = 0;
    return text;
}

char* format_int(int16_t n, char* buffer, int width) {
    buffer[width] = 0;
    bool negative = n < 0;
    // Widening before the negation lets -32768 become 32768, which still fits 16 unsigned bits.
    uint16_t magnitude = negative ? static_cast<uint16_t>(-static_cast<int32_t>(n)) : static_cast<uint16_t>(n);
    for (int i = width - 1; i >= 0; --i) {
        buffer[i] = static_cast<char>('0' + magnitude % 10);
        magnitude = static_cast<uint16_t>(magnitude / 10);
    }
    // Stopping at width - 2 keeps the last digit, so 0 still shows as one zero.
    for (int i = 0; i <= width - 2 && buffer[i] == '0'; ++i) buffer[i] = ' ';
    if (negative) {
        // The rightmost blank adjoins the first digit: -42 in width 4 becomes 0042, then two
        // blanks and 42, then one blank and -42. With no blank left, the sign is dropped.
        for (int i = width - 2; i >= 0; --i) {
            if (buffer[i] == ' ') {
                buffer[i] = '-';
                break;
            }
        }
    }
    return buffer;
}

void add_long(void* a, const void* b) {
    // Longs in DS records are unaligned little-endian words.
    auto* pa = static_cast<uint8_t*>(a);
    auto* pb = static_cast<const uint8_t*>(b);
    uint32_t x = static_cast<uint32_t>(pa[0] | pa[1] << 8 | pa[2] << 16 | static_cast<uint32_t>(pa[3]) << 24);
    uint32_t y = static_cast<uint32_t>(pb[0] | pb[1] << 8 | pb[2] << 16 | static_cast<uint32_t>(pb[3]) << 24);
    uint32_t s = x + y;
    for (int i = 0; i < 4; ++i) pa[i] = static_cast<uint8_t>(s >> (8 * i));
}

}  // namespace platform
