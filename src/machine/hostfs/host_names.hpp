// DOS names for host names and back: legal 8.3 names kept, stable hashed aliases for the rest,
// CP437 through the machine's one table, and DOS's upper case.
#pragma once
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace machine {

// A DOS name as its 8 name bytes and 3 extension bytes, each part padded with NUL. memcmp
// order is the kernel's listing order: by name, then by extension, bytewise unsigned.
struct DosKey {
    std::array<uint8_t, 11> bytes{};
    friend auto operator<=>(const DosKey&, const DosKey&) = default;
    friend bool operator==(const DosKey&, const DosKey&) = default;
};

constexpr uint8_t WILDCARD = '?';

// DOS's upper case of a CP437 byte (a-z and the accented letters that have a capital).
uint8_t dos_upper(uint8_t c);
// Lower case, the inverse of dos_upper, for new host names.
uint8_t dos_lower(uint8_t c);
// Whether c may stand in a DOS name once upper-cased (no separators, wildcards or blanks).
bool dos_name_char(uint8_t c);

// The DOS name a host name keeps when it is a legal 8.3 name once upper-cased. upper_spelling
// tells whether the host name is already in upper case.
std::optional<DosKey> legal_dos_key(std::string_view host_name, bool* upper_spelling = nullptr);
// The alias of a host name that is not (or may not keep) a legal 8.3 name: a short prefix of
// its legal characters, "~", four base-36 digits of a hash of its bytes, and the first three
// legal characters of its last extension. attempt > 0 gives the next hash values on a clash.
DosKey alias_key(std::string_view host_name, uint32_t attempt);

// "NAME.EXT" in CP437 (no dot when the extension is empty).
std::string dos_text(const DosKey& key);
// Parses one component as a program gives it (CP437): at most 8 name and 3 extension bytes,
// upper-cased; with wildcards, "?" stays and "*" fills the rest of its part. Empty, "." and ".."
// and anything else not a DOS name give nothing.
std::optional<DosKey> parse_dos_component(std::string_view text, bool wildcards);
bool has_wildcards(const DosKey& key);
// Whether a search template (with "?") matches a name.
bool key_matches(const DosKey& pattern, const DosKey& name);

// The host name for a new DOS name: lower case, UTF-8.
std::string new_host_name(const DosKey& key);
// CP437 text to UTF-8 and back (for labels and names); bytes the table cannot give are dropped.
std::string utf8_from_cp437(std::string_view cp437);
std::optional<std::string> cp437_from_utf8(std::string_view utf8);

}  // namespace machine
