// DOS names and paths of them: a name as its 8.3 bytes, DOS's case of CP437 letters, the
// characters a name may hold, one path component parsed as a program gives it, wildcard
// templates and their matching, and the length DOS allows a directory path.
#pragma once
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// "NAME.EXT" in CP437 (no dot when the extension is empty).
std::string dos_text(const DosKey& key);
// Parses one component as a program gives it (CP437): at most 8 name and 3 extension bytes,
// upper-cased; with wildcards, "?" stays and "*" fills the rest of its part. Empty, "." and ".."
// and anything else not a DOS name give nothing.
std::optional<DosKey> parse_dos_component(std::string_view text, bool wildcards);
bool has_wildcards(const DosKey& key);
// Whether a search template (with "?") matches a name.
bool key_matches(const DosKey& pattern, const DosKey& name);

// Longest DOS directory path after "X:\"; a file name may follow it.
constexpr size_t MAX_DOS_PATH = 63;

// The DOS text of names below the root, "DIR\SUB".
std::string dos_path_text(const std::vector<DosKey>& names);
// Whether names may stand as a directory: no longer than DOS allows.
bool fits_as_directory(const std::vector<DosKey>& names);

}  // namespace machine
