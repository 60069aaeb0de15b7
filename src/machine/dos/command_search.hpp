// Finding the host program a command word names: in the child's directory as DOS finds one
// (COM, EXE and BAT files only), by a DOS path, on the host's PATH, or by a host path.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "machine/hostfs/host_dir.hpp"

namespace machine {

struct Machine;

// The directory a child starts in, as the drive's confined walk opened it.
struct ChildDirectory {
    HostDir dir;
    std::string path;  // its real host path when opened: what relative host paths are taken from
};

// What a search gives: the host path to run; nothing; or an entry where the program was looked
// for that leads outside its drive or dangles, which stops the search.
struct SearchResult {
    enum class Outcome { Found, NotFound, BadLink } outcome = Outcome::NotFound;
    std::string path;
};

// The real host path of what a descriptor has open ("" when it has none).
std::string real_path_of(int fd);

// The entry a DOS path names, when it is a host executable inside its drive: 0 with the real
// host path it stands for, else the DOS code of a failed load (2 for a link that dangles or
// leads outside).
uint16_t runnable_entry(Machine& m, std::string_view dos_path, std::string& host_path);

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
