// Code page 437: the PC's characters to Unicode and back, through one table.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace machine {

// Unicode code point of a CP437 byte (0 to 31 and 127 as the PC's glyphs).
char32_t cp437_to_unicode(uint8_t code);
// The CP437 byte of a code point, when the code page has it (the glyphs of 0 to 31 included).
std::optional<uint8_t> unicode_to_cp437(char32_t c);
// UTF-8 encoding of one code point, appended to out.
void append_utf8(std::string& out, char32_t c);
// Decodes one UTF-8 character from text at pos, advancing pos; nullopt on a bad sequence, an
// overlong form, a surrogate or a code point past Unicode (pos then moves past the bytes read).
// The one rule for host names, key scripts and the screen.
std::optional<char32_t> decode_utf8(std::string_view text, size_t& pos);
// A plain ASCII stand-in for a CP437 byte, for terminals without UTF-8.
char cp437_to_ascii(uint8_t code);
// The CP437 byte of the UTF-8 character at pos (an ASCII byte as itself), advancing pos;
// nullopt when the bytes are no character or the code page has none for it.
std::optional<uint8_t> cp437_at(std::string_view utf8, size_t& pos);
// CP437 text to UTF-8 and back (for labels and names); bytes the table cannot give are dropped.
std::string utf8_from_cp437(std::string_view cp437);
std::optional<std::string> cp437_from_utf8(std::string_view utf8);

}  // namespace machine
