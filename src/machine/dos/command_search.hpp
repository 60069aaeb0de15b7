// Finding the host program a command word names: in the child's directory as DOS finds one
// (COM, EXE and BAT files only), by a DOS path, on the host's PATH, or by a host path.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "machine/drivefs/host_programs.hpp"

namespace machine {

struct Machine;

// The DOS command search for word (CP437): in the child's directory (or where a DOS path in
// the word points) only a file NAME.COM, NAME.EXE or NAME.BAT, as typed when it has one of
// those extensions and else with each added; then the host's PATH, where a host executable
// also matches as typed. A word with a host path is that path, a relative one taken from the
// child's directory.
SearchResult search_command(Machine& m, const ChildDirectory& at, const std::string& word);

// The editor word of /E as the host command line gave it: by the path it names (a relative
// one from the directory Duodir was started in, where that line was typed), else on the
// absolute directories of the host's PATH only; never in the child's directory.
SearchResult search_editor(Machine& m, const ChildDirectory& at, const std::string& word);

// The user's shell: $SHELL (else /bin/sh), a bare name found on the host's PATH as a host
// shell finds it, a relative path taken from base. One found nowhere stays as it is, and its
// start fails.
std::string user_shell(const std::string& base);

}  // namespace machine
