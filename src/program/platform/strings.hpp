// NUL-terminated CP437 byte strings and the number routines: positions 0-based, ranges
// inclusive, destinations supplied by the caller.
#pragma once
#include <cstdint>
#include <initializer_list>

namespace platform {

int string_length(const char* s);
// 0 when equal, else the first differing byte of a minus that of b (unsigned bytes).
int string_compare(const char* a, const char* b);
// Position of the first occurrence of needle in text, or -1.
int string_find(const char* needle, const char* text);

char* string_append_list(char* dest, std::initializer_list<const char*> parts);
// Appends every piece at the current end of dest, in order.
template <class... Parts>
char* string_append(char* dest, const Parts*... parts) {
    return string_append_list(dest, {static_cast<const char*>(parts)...});
}

// dest := src[from..to]; empty when to < from. The default `to` is the last character.
char* string_copy_range(char* dest, const char* src, int from = 0);
char* string_copy_range(char* dest, const char* src, int from, int to);

// Blanks appended to text up to width characters (none when it is that long already).
char* string_pad(char* text, int width);

// n right-aligned in exactly width characters: zero-filled then leading zeros blanked but the
// last, the sign left of the first digit when there is room, only the lowest digits kept.
char* format_int(int16_t n, char* buffer, int width);

// The long (two words, low first) at a becomes a + b, modulo 2^32.
void add_long(void* a, const void* b);

}  // namespace platform
