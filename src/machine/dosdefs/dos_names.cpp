/*
 * Turns path components into fixed 11-byte keys, upper-cased and padded with NUL, and keys back
 * into text. The dot is not stored: the extension starts at byte 8 whatever the name's length, so
 * templates and names compare position by position. Path length is measured on the text rebuilt
 * from the keys.
 */
#include "machine/dosdefs/dos_names.hpp"

#include <cstring>

namespace machine {

namespace {

constexpr size_t NAME_BYTES = 8;
constexpr size_t EXT_BYTES = 3;

// CP437 lower-case letters and their capitals.
constexpr std::array<std::pair<uint8_t, uint8_t>, 8> ACCENTED_CASE = {{
    {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
    {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
}};

}  // namespace

uint8_t dos_upper(uint8_t c) {
    if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 32);
    if (c >= 0x80)
        for (auto [lower, upper] : ACCENTED_CASE)
            if (c == lower) return upper;
    return c;
}

uint8_t dos_lower(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c + 32);
    if (c >= 0x80)
        for (auto [lower, upper] : ACCENTED_CASE)
            if (c == upper) return lower;
    return c;
}

bool dos_name_char(uint8_t c) {
    // Rejecting control bytes first also keeps NUL from strchr, which would find the string's
    // terminator. Lower-case a-z is refused, so callers upper-case before asking.
    if (c <= 0x20 || c == 0x7F || c == 0xFF) return false;
    if (c >= 'a' && c <= 'z') return false;
    return std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

std::string dos_text(const DosKey& key) {
    std::string out;
    for (size_t i = 0; i < NAME_BYTES && key.bytes[i]; ++i) out.push_back(static_cast<char>(key.bytes[i]));
    if (key.bytes[NAME_BYTES]) {
        out.push_back('.');
        for (size_t i = NAME_BYTES; i < NAME_BYTES + EXT_BYTES && key.bytes[i]; ++i)
            out.push_back(static_cast<char>(key.bytes[i]));
    }
    return out;
}

std::optional<DosKey> parse_dos_component(std::string_view text, bool wildcards) {
    DosKey key;
    size_t used = 0, limit = NAME_BYTES, base = 0;
    bool dot = false, star = false;
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t c = dos_upper(static_cast<uint8_t>(text[i]));
        if (c == '.') {
            // A second dot or one with no name before it is refused, which covers "." and "..";
            // "NAME." passes with an empty extension.
            if (dot || (used == 0 && !star)) return std::nullopt;
            dot = true;
            star = false;
            base = NAME_BYTES;
            used = 0;
            limit = EXT_BYTES;
            continue;
        }
        if (star) return std::nullopt;  // nothing may follow "*" within its part
        if (wildcards && c == '*') {
            while (used < limit) key.bytes[base + used++] = WILDCARD;
            star = true;
            continue;
        }
        // A ninth name byte or fourth extension byte refuses the whole component; nothing is cut
        // short.
        if (used == limit) return std::nullopt;
        if (!(wildcards && c == WILDCARD) && !dos_name_char(c)) return std::nullopt;
        key.bytes[base + used++] = c;
    }
    // Only empty text gets this far with no first byte.
    if (key.bytes[0] == 0) return std::nullopt;
    return key;
}

bool has_wildcards(const DosKey& key) {
    for (uint8_t b : key.bytes)
        if (b == WILDCARD) return true;
    return false;
}

bool key_matches(const DosKey& pattern, const DosKey& name) {
    for (size_t i = 0; i < pattern.bytes.size(); ++i)
        if (pattern.bytes[i] != WILDCARD && pattern.bytes[i] != name.bytes[i]) return false;
    return true;
}

std::string dos_path_text(const std::vector<DosKey>& names) {
    std::string out;
    for (const DosKey& k : names) {
        if (!out.empty()) out += '\\';
        out += dos_text(k);
    }
    return out;
}

// Separators count, the drive prefix does not: seven 8-letter names take 7*8+6 = 62 bytes and fit,
// eight take 71 and do not. The root, an empty list, fits.
bool fits_as_directory(const std::vector<DosKey>& names) { return dos_path_text(names).size() <= MAX_DOS_PATH; }

}  // namespace machine
