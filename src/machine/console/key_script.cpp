/*
 * Reads a key script one item at a time: a byte below 0x80 stands for itself, a name in angle
 * brackets is looked up in a table or read as a hex code, and a longer UTF-8 character becomes its
 * CP437 code. The stream's position is the only thing carried from one item to the next. Bad input
 * comes back as an Error item holding the offending text, and the caller decides what follows.
 */
#include "machine/console/key_script.hpp"

#include <map>

#include "machine/dosdefs/cp437.hpp"

namespace machine {

namespace {

constexpr Keystroke ext(uint8_t scan) { return Keystroke{0, scan}; }

// Built on the first call and shared afterwards. The name lt is needed because a bare < opens a
// token.
const std::map<std::string, Keystroke>& named_keys() {
    static const std::map<std::string, Keystroke> keys = [] {
        std::map<std::string, Keystroke> k = {
            {"Enter", {13, 0x1C}}, {"Esc", {27, 0x01}},    {"Tab", {9, 0x0F}},
            {"S-Tab", ext(0x0F)},  {"BS", {8, 0x0E}},      {"Up", ext(0x48)},
            {"Down", ext(0x50)},   {"Left", ext(0x4B)},    {"Right", ext(0x4D)},
            {"Home", ext(0x47)},   {"End", ext(0x4F)},     {"PgUp", ext(0x49)},
            {"PgDn", ext(0x51)},   {"C-Home", ext(0x77)},  {"C-End", ext(0x75)},
            {"C-C", {3, 0x2E}},    {"lt", {'<', 0}},
        };
        for (int n = 1; n <= 10; ++n) {
            // Appended, not "F" + to_string(n): g++ 12 warns (-Wrestrict) inside that operator+.
            std::string number = std::to_string(n);
            // F1 to F10 get scan codes 0x3B to 0x44, and their shifted forms 0x54 to 0x5D.
            k[std::string("F").append(number)] = ext(static_cast<uint8_t>(0x3A + n));
            k[std::string("S-F").append(number)] = ext(static_cast<uint8_t>(0x53 + n));
        }
        return k;
    }();
    return keys;
}

// Exactly two digits, so the value fits a byte: 1b gives 1 * 16 + 11 = 27.
std::optional<uint8_t> hex_byte(const std::string& digits) {
    if (digits.size() != 2) return std::nullopt;
    int value = 0;
    for (char c : digits) {
        int d = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        if (d < 0) return std::nullopt;
        value = value * 16 + d;
    }
    return static_cast<uint8_t>(value);
}

}  // namespace

// Names are tried first, then x or s with two hex digits: x1B gives ASCII 27 with scan code 0,
// unlike Esc, which has scan code 1; s3B gives the same keystroke as F1.
std::optional<Keystroke> keystroke_for_token(const std::string& token) {
    auto& keys = named_keys();
    if (auto it = keys.find(token); it != keys.end()) return it->second;
    if (token.size() == 3 && (token[0] == 'x' || token[0] == 's')) {
        auto value = hex_byte(token.substr(1));
        if (!value) return std::nullopt;
        return token[0] == 'x' ? Keystroke{*value, 0} : ext(*value);
    }
    return std::nullopt;
}

ScriptItem next_script_item(std::istream& in) {
    for (;;) {
        int c = in.get();
        // A default item has kind End.
        if (c == EOF) return {};
        // A line end is never a key, so a script may be broken anywhere between items; the Enter
        // key has to be written as a token.
        if (c == '\n' || c == '\r') continue;
        if (c == '<') {
            std::string token;
            for (int d = in.get(); d != '>'; d = in.get()) {
                // A missing > is noticed at the line's end, or once 17 characters are held,
                // instead of swallowing the rest of the script.
                if (d == EOF || d == '\n' || token.size() > 16)
                    return {ScriptItem::Kind::Error, {}, "<" + token};
                token.push_back(static_cast<char>(d));
            }
            if (token == "screen") return {ScriptItem::Kind::Screen, {}, {}};
            if (auto key = keystroke_for_token(token)) return {ScriptItem::Kind::Key, *key, {}};
            return {ScriptItem::Kind::Error, {}, "<" + token + ">"};
        }
        if (static_cast<unsigned char>(c) < 0x80)
            return {ScriptItem::Kind::Key, Keystroke{static_cast<uint8_t>(c), 0}, {}};
        // A UTF-8 character stands for its CP437 code.
        std::string bytes(1, static_cast<char>(c));
        // The lead byte tells how many bytes follow: for 0xC3 0xA9 (é) it is 1, and the result is
        // CP437 code 0x82.
        size_t need = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
        for (size_t i = 0; i < need; ++i) {
            int d = in.get();
            if (d == EOF) break;
            bytes.push_back(static_cast<char>(d));
        }
        size_t pos = 0;
        auto cp = decode_utf8(bytes, pos);
        auto code = cp ? unicode_to_cp437(*cp) : std::nullopt;
        if (!code) return {ScriptItem::Kind::Error, {}, bytes};
        return {ScriptItem::Kind::Key, Keystroke{*code, 0}, {}};
    }
}

}  // namespace machine
