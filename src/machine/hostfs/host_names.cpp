/*
 * Turns UTF-8 host names into 11-byte DOS keys and keys back into text, keeping no state between
 * calls. On the host side characters go through next_cp437 and dos_upper; legal_dos_key then
 * refuses a name at the first misfit, while alias_key drops misfits and tells names apart by a
 * hash. parse_dos_component builds the same kind of key from a program's CP437 text, with
 * wildcards that key_matches compares byte by byte. Both parsers fill bytes 0 to 7, then 8 to 10,
 * and leave unused ones NUL.
 */
#include "machine/hostfs/host_names.hpp"

#include <cstring>

#include "machine/hostfs/cp437.hpp"

namespace machine {

namespace {

constexpr size_t NAME_BYTES = 8;
constexpr size_t EXT_BYTES = 3;
// Prefix, tilde and digits make 3 + 1 + 4 = 8 bytes, exactly the name part; a longer prefix or
// more digits would run into the extension.
constexpr size_t ALIAS_PREFIX = 3;
constexpr int ALIAS_DIGITS = 4;
constexpr uint32_t ALIAS_VALUES = 36u * 36u * 36u * 36u;

// CP437 lower-case letters and their capitals.
constexpr std::array<std::pair<uint8_t, uint8_t>, 8> ACCENTED_CASE = {{
    {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
    {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
}};

// CP437 lower-case letters without a capital in the code page: a name holding one cannot be
// upper-cased, so it gets an alias.
bool lower_without_capital(uint8_t c) {
    switch (c) {
        case 0x83: case 0x85: case 0x88: case 0x89: case 0x8A: case 0x8B: case 0x8C: case 0x8D:
        case 0x93: case 0x95: case 0x96: case 0x97: case 0x98: case 0xA0: case 0xA1: case 0xA2:
        case 0xA3: return true;
        default: return false;
    }
}

// The CP437 byte of the host character at pos, advancing pos; nullopt when there is none.
std::optional<uint8_t> next_cp437(std::string_view host, size_t& pos) {
    uint8_t b = static_cast<uint8_t>(host[pos]);
    if (b < 0x80) {
        ++pos;
        return b;
    }
    // legal_characters goes on after a nullopt, so pos must move past a bad sequence too, or its
    // loop would not end.
    std::optional<char32_t> c = decode_utf8(host, pos);
    if (!c || *c < 0x80) return std::nullopt;
    return unicode_to_cp437(*c);
}

uint64_t fnv1a(std::string_view bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (char c : bytes) {
        // The cast keeps the hash the same whether char is signed or not.
        h ^= static_cast<uint8_t>(c);
        h *= 0x100000001b3ull;
    }
    return h;
}

// Each step can be undone, so different 64-bit inputs stay different here; the cut to ALIAS_VALUES
// in alias_key is what brings clashes.
uint64_t mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

// 0xE5 first marks a deleted entry on a DOS disk: no name may begin with it.
constexpr uint8_t DELETED_MARK = 0xE5;

// Appends up to limit legal upper-case characters of part to out; a name's first character
// is never the deleted mark.
size_t legal_characters(std::string_view part, uint8_t* out, size_t limit, bool first_of_name) {
    size_t n = 0;
    for (size_t pos = 0; pos < part.size() && n < limit;) {
        std::optional<uint8_t> c = next_cp437(part, pos);
        if (!c || lower_without_capital(*c)) continue;
        uint8_t u = dos_upper(*c);
        // n stays 0 while characters are skipped, so this tests the first byte kept, not just the
        // first one read.
        if (first_of_name && n == 0 && u == DELETED_MARK) continue;
        if (dos_name_char(u)) out[n++] = u;
    }
    return n;
}

}  // namespace

// A lower-case letter without a capital comes back unchanged, so callers that need a true capital
// test lower_without_capital first.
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
    if (c <= 0x20 || c == 0x7F || c == 0xFF) return false;
    if (c >= 'a' && c <= 'z') return false;
    // strchr would also find the terminating NUL, but c is above 0x20 by now.
    return std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

std::optional<DosKey> legal_dos_key(std::string_view host, bool* upper_spelling) {
    DosKey key;
    size_t used = 0, limit = NAME_BYTES, base = 0;
    bool upper = true, dot = false;
    for (size_t pos = 0; pos < host.size();) {
        std::optional<uint8_t> c = next_cp437(host, pos);
        if (!c || lower_without_capital(*c)) return std::nullopt;
        if (*c == '.') {
            // A leading or second dot fails, so ".profile" and "a.b.c" have no legal key.
            if (dot || used == 0) return std::nullopt;
            dot = true;
            base = NAME_BYTES;
            used = 0;
            limit = EXT_BYTES;
            continue;
        }
        uint8_t u = dos_upper(*c);
        if (u != *c) upper = false;
        if (used == limit || !dos_name_char(u)) return std::nullopt;
        if (base == 0 && used == 0 && u == DELETED_MARK) return std::nullopt;
        key.bytes[base + used++] = u;
    }
    // Refuses an empty host name, and a trailing dot, since "name." would otherwise yield the same
    // key as "name".
    if (key.bytes[0] == 0 || (dot && used == 0)) return std::nullopt;
    if (upper_spelling) *upper_spelling = upper;
    return key;
}

DosKey alias_key(std::string_view host, uint32_t attempt) {
    size_t dot = host.rfind('.');
    std::string_view stem = host, ext;
    if (dot != std::string_view::npos && dot > 0) {
        stem = host.substr(0, dot);
        ext = host.substr(dot + 1);
    }
    DosKey key;
    size_t n = legal_characters(stem, key.bytes.data(), ALIAS_PREFIX, true);
    key.bytes[n++] = '~';
    // The value depends only on the name's bytes, case included, and on attempt, so the same pair
    // gives the same digits in every run.
    uint32_t value = static_cast<uint32_t>(mix(fnv1a(host) + attempt * 0x9E3779B97F4A7C15ull) % ALIAS_VALUES);
    // Filled from the last digit back, with leading zeros: 37 gives "0011".
    for (int i = ALIAS_DIGITS - 1; i >= 0; --i) {
        uint32_t d = value % 36;
        value /= 36;
        key.bytes[n + static_cast<size_t>(i)] = static_cast<uint8_t>(d < 10 ? '0' + d : 'A' + d - 10);
    }
    // "my.long.name.html" becomes "MYL~", four digits and "HTM"; the stem's inner dots are dropped
    // as illegal characters.
    legal_characters(ext, key.bytes.data() + NAME_BYTES, EXT_BYTES, false);
    return key;
}

std::string dos_text(const DosKey& key) {
    std::string out;
    // A full 8-byte name has no NUL before the extension, so the count must end the loop.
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
        if (used == limit) return std::nullopt;
        if (!(wildcards && c == WILDCARD) && !dos_name_char(c)) return std::nullopt;
        key.bytes[base + used++] = c;
    }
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

std::string new_host_name(const DosKey& key) {
    std::string text = dos_text(key);
    // Lowered while each character is still one CP437 byte; in UTF-8 the accented letters take
    // several.
    for (char& c : text) c = static_cast<char>(dos_lower(static_cast<uint8_t>(c)));
    return utf8_from_cp437(text);
}

std::string utf8_from_cp437(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size());
    for (char c : cp437) {
        uint8_t b = static_cast<uint8_t>(c);
        if (b >= 0x20 && b < 0x7F) out.push_back(c);
        else append_utf8(out, cp437_to_unicode(b));
    }
    return out;
}

std::optional<std::string> cp437_from_utf8(std::string_view utf8) {
    std::string out;
    for (size_t pos = 0; pos < utf8.size();) {
        std::optional<uint8_t> c = next_cp437(utf8, pos);
        // One character without a CP437 byte fails the whole text, so a caller never gets a
        // shortened result.
        if (!c) return std::nullopt;
        out.push_back(static_cast<char>(*c));
    }
    return out;
}

}  // namespace machine
