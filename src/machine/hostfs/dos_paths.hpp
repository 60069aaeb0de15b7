// DOS paths to host objects: parsing a path as DOS does (drive, current directory, "." and
// ".."), the drive's readiness and INT 24h, and the walk beneath the drive's root that no
// ".." or symlink can leave.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/drivefs/path_parse.hpp"
#include "machine/hostfs/dir_listing.hpp"
#include "machine/hostfs/dos_attributes.hpp"
#include "machine/hostfs/host_dir.hpp"
#include "machine/unique_fd.hpp"

namespace machine {

struct Machine;


// Opens the drive's root: the directory its path led to at the first call since the start, the
// last key wait or child run. While its host directory is absent, or one the user may not read
// and search, the drive is not ready: INT 24h decides (retry, fail with 53h, abort ends the
// program). 0 or a DOS error code.
uint16_t open_drive_root(Machine& m, int drive, HostDir& out, bool write = false);
// The same readiness for a call that works on what is already open (a handle): 0 once the
// drive's host directory is found and may be read (or was, since the last key wait), or the
// DOS error INT 24h's answer gives.
uint16_t check_drive_ready(Machine& m, int drive, bool write = false);
// Opens the directory the names lead to: each a directory, or a symlink to one inside the
// drive. Missing or not a directory: 03h.
uint16_t open_dos_dir(Machine& m, int drive, const std::vector<DosKey>& names, size_t count, HostDir& out,
                      bool write = false);

// What a listed entry stands for: a symlink inside the drive stands for its target.
struct EntryTarget {
    EntryKind kind = EntryKind::BadLink;
    struct stat st{};
    bool link = false;
    UniqueFd target;                    // the link's target (O_PATH), for links inside the drive
    std::vector<std::string> physical;  // and its host path from the root, without symlinks
};
// Looks at an entry of dir; 0 or an errno when it cannot be looked at.
int examine_entry(const HostDir& dir, const ListedEntry& entry, EntryTarget& out);
// Opens what the entry stands for with flags (no symlink followed outside the drive);
// a descriptor or -errno.
int open_entry(const HostDir& dir, const ListedEntry& entry, int flags);

// The file a path names: its directory, listing and entry (null when there is none).
struct Located {
    DosPath path;
    HostDir dir;
    std::shared_ptr<const DirListing> listing;
    const ListedEntry* entry = nullptr;
    DosKey name;
};
// Parses and walks to the last name of a path. 0, or a DOS error code (03h for a path
// without a last name).
uint16_t locate(Machine& m, std::string_view text, Located& out, bool write = false);
// The same for a path parse_call_path gave, for the use given of out.listing (with Lookup the
// caller reads only entry).
uint16_t locate_path(Machine& m, const DosPath& path, Located& out, bool write = false,
                     ListingUse use = ListingUse::Entries);

}  // namespace machine
