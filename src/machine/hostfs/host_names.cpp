#include "machine/hostfs/host_names.hpp"

#include <cstring>

#include "machine/dosdefs/cp437.hpp"

namespace machine {

namespace {

constexpr size_t NAME_BYTES = 8;
constexpr size_t EXT_BYTES = 3;
constexpr size_t ALIAS_PREFIX = 3;
constexpr int ALIAS_DIGITS = 4;
constexpr uint32_t ALIAS_VALUES = 36u * 36u * 36u * 36u;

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

// The cast to unsigned matters: where char is signed, a byte from 0x80 up would otherwise be
// sign-extended and change the high bits of the hash.
uint64_t fnv1a(std::string_view bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (char c : bytes) {
        h ^= static_cast<uint8_t>(c);
        h *= 0x100000001b3ull;
    }
    return h;
}

// Each step can be undone, so different inputs stay different.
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
        // cp437_at moves pos on; the loop has no step of its own.
        std::optional<uint8_t> c = cp437_at(part, pos);
        if (!c || lower_without_capital(*c)) continue;
        uint8_t u = dos_upper(*c);
        // Tests n, not pos, so the mark is also skipped after dropped characters.
        if (first_of_name && n == 0 && u == DELETED_MARK) continue;
        if (dos_name_char(u)) out[n++] = u;
    }
    return n;
}

}  // namespace

std::optional<DosKey> legal_dos_key(std::string_view host, bool* upper_spelling) {
    DosKey key;
    size_t used = 0, limit = NAME_BYTES, base = 0;
    bool upper = true, dot = false;
    for (size_t pos = 0; pos < host.size();) {
        std::optional<uint8_t> c = cp437_at(host, pos);
        if (!c || lower_without_capital(*c)) return std::nullopt;
        if (*c == '.') {
            // Refuses a second dot and a leading one, so "a.b.c" and ".profile" are no legal
            // names.
            if (dot || used == 0) return std::nullopt;
            dot = true;
            // The extension starts at byte 8 however short the name is: "a.txt" fills bytes 0 and
            // 8 to 10.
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
    // Refuses an empty host name, and a trailing dot as in "name.".
    if (key.bytes[0] == 0 || (dot && used == 0)) return std::nullopt;
    if (upper_spelling) *upper_spelling = upper;
    return key;
}

DosKey alias_key(std::string_view host, uint32_t attempt) {
    size_t dot = host.rfind('.');
    std::string_view stem = host, ext;
    // A dot in first place starts no extension: ".profile" is all stem.
    if (dot != std::string_view::npos && dot > 0) {
        stem = host.substr(0, dot);
        ext = host.substr(dot + 1);
    }
    DosKey key;
    size_t n = legal_characters(stem, key.bytes.data(), ALIAS_PREFIX, true);
    key.bytes[n++] = '~';
    // The remainder can repeat between attempts, so a higher attempt may still clash.
    uint32_t value = static_cast<uint32_t>(mix(fnv1a(host) + attempt * 0x9E3779B97F4A7C15ull) % ALIAS_VALUES);
    // Digits are filled from the right with leading zeros: 37 gives "0011".
    for (int i = ALIAS_DIGITS - 1; i >= 0; --i) {
        uint32_t d = value % 36;
        value /= 36;
        key.bytes[n + static_cast<size_t>(i)] = static_cast<uint8_t>(d < 10 ? '0' + d : 'A' + d - 10);
    }
    legal_characters(ext, key.bytes.data() + NAME_BYTES, EXT_BYTES, false);
    return key;
}

std::string new_host_name(const DosKey& key) {
    std::string text = dos_text(key);
    for (char& c : text) c = static_cast<char>(dos_lower(static_cast<uint8_t>(c)));
    return utf8_from_cp437(text);
}

}  // namespace machine
