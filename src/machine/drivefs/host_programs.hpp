// A host drive's entries as host programs reach them, for the bridge that runs them: the
// directory a child starts in, the host names of the entries it is handed, and the entries that
// are host executables. No host directory stands behind an image drive, nor are there host
// names or programs on it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "machine/unique_fd.hpp"

namespace machine {

struct Machine;
struct HostDir;

// The directory a child starts in, as the drive's confined walk opened it.
struct ChildDirectory {
    std::shared_ptr<const HostDir> dir;
    std::string path;      // its real host path when opened: what relative host paths are taken from
    bool at_root = false;  // the drive's root: no ".." above it is handed over
};

// The DOS current directory, opened beneath its drive's root by the confined walk; enter gets
// a descriptor of it for the child to enter. 05h on an image drive, 03h when the directory no
// longer resolves inside the drive.
uint16_t open_child_directory(Machine& m, ChildDirectory& out, UniqueFd& enter);

// What a word handed to a child names in its directory.
enum class ArgumentEntry {
    None,     // no entry: the word goes as typed
    Entry,    // an entry: host_name is its host name
    Refused,  // a link that leads outside the drive or dangles: nothing may run
};
ArgumentEntry argument_entry(Machine& m, const ChildDirectory& at, const std::string& word, std::string& host_name);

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
// leads outside, 0Bh on an image drive).
uint16_t runnable_entry(Machine& m, std::string_view dos_path, std::string& host_path);
// The first of names (DOS names, CP437) in the child's directory that is a host executable; a
// link out among them stops the search.
SearchResult first_runnable_in(Machine& m, const ChildDirectory& at, const std::vector<std::string>& names);
// The same for names that are DOS paths, each walked beneath its drive's root.
SearchResult first_runnable_at(Machine& m, const std::vector<std::string>& paths);

}  // namespace machine
