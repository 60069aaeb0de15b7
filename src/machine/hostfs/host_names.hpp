// DOS names for host names and back: legal 8.3 names kept, stable hashed aliases for the rest,
// and the host names of new DOS names.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "machine/dosdefs/dos_names.hpp"

namespace machine {

// The DOS name a host name keeps when it is a legal 8.3 name once upper-cased. upper_spelling
// tells whether the host name is already in upper case.
std::optional<DosKey> legal_dos_key(std::string_view host_name, bool* upper_spelling = nullptr);
// The alias of a host name that is not (or may not keep) a legal 8.3 name: a short prefix of
// its legal characters, "~", four base-36 digits of a hash of its bytes, and the first three
// legal characters of its last extension. attempt > 0 gives the next hash values on a clash.
DosKey alias_key(std::string_view host_name, uint32_t attempt);

// The host name for a new DOS name: lower case, UTF-8.
std::string new_host_name(const DosKey& key);

}  // namespace machine
