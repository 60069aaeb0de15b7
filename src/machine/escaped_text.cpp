#include "machine/escaped_text.hpp"

#include <cstdint>

namespace machine {

namespace {

// The length of the valid UTF-8 sequence that starts at text[i] (shortest form, no surrogates,
// at most U+10FFFF), or 0.
size_t utf8_sequence_length(std::string_view text, size_t i) {
    auto at = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    uint8_t lead = at(i);
    size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                  : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k)
        if ((at(i + k) & 0xC0) != 0x80) return 0;
    if (length == 3) {
        if (lead == 0xE0 && at(i + 1) < 0xA0) return 0;   // overlong
        if (lead == 0xED && at(i + 1) >= 0xA0) return 0;  // surrogate
    }
    if (length == 4) {
        if (lead == 0xF0 && at(i + 1) < 0x90) return 0;   // overlong
        if (lead == 0xF4 && at(i + 1) >= 0x90) return 0;  // above U+10FFFF
    }
    return length;
}

void append_escape(std::string& out, uint8_t byte) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += "\\x";
    out += HEX[byte >> 4];
    out += HEX[byte & 0x0F];
}

}  // namespace

std::string escaped_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        uint8_t byte = static_cast<uint8_t>(bytes[i]);
        size_t length = utf8_sequence_length(bytes, i);
        // U+0080-U+009F are C2 80 to C2 9F in UTF-8: control characters too.
        bool c1 = length == 2 && byte == 0xC2 && static_cast<uint8_t>(bytes[i + 1]) < 0xA0;
        if (length == 0 || c1 || byte < 0x20 || byte == 0x7F) {
            size_t count = c1 ? 2 : 1;
            for (size_t k = 0; k < count; ++k) append_escape(out, static_cast<uint8_t>(bytes[i + k]));
            i += count;
        } else if (byte == '\\') {
            out += "\\\\";
            ++i;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace machine
