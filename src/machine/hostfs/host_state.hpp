// What host drives keep between calls: the record of a host file under a handle, the drives'
// kept roots, the directories the DTAs' searches refer to, listings and attributes read, and
// the attributes kept in memory where a file system has no user extended attributes.
#pragma once
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "machine/hostfs/dir_listing.hpp"
#include "machine/hostfs/host_dir.hpp"
#include "machine/unique_fd.hpp"

namespace machine {

// A host file under a handle.
struct HostFile {
    UniqueFd fd;
    DevIno id;
    bool written = false;   // archive already brought back for this handle's writes
    std::string host_name;  // its host name
    // A file created with the host name of an open file of the same DOS name (a copy): that
    // file's mtime, so that setting its DOS date and time gives this one the exact mtime.
    std::optional<timespec> copy_of_mtime;
    // A host file's permission bits, mtime and size as its open found them (a copy made while
    // it is open takes the first two), and where its descriptor stands.
    mode_t mode = 0;
    timespec mtime{};
    off_t size = 0;
    uint64_t offset = 0;
};

// A directory searched, as DOS's cluster number stands for it: a DTA names it by its number,
// and find-next can find it again by its DOS path, checking that it is still the same host
// directory. Never dropped: the table grows only with the directories searched.
struct SearchedDir {
    int drive = 0;
    std::vector<DosKey> names;  // its DOS path below the root, as last searched
    DevIno id;                  // the host directory
    uint8_t generation = 0;     // of the latest listing a search of it was given
};

// What searches of a directory work from while they last: the open directory and the listing
// their positions count in (one generation of it). Only the latest are kept; find-next opens
// the directory again when its snapshot has gone.
struct SearchSnapshot {
    uint32_t number = 0;  // the directory's
    uint8_t generation = 0;
    uint64_t used = 0;  // when last used, to choose the one to drop
    std::shared_ptr<const HostDir> dir;
    std::shared_ptr<const DirListing> listing;
};

// Hidden, system and archive of a file kept for the run, where the file system cannot hold them.
struct MemoryAttributes {
    uint8_t bits = 0;
    std::string stamp;  // of the file when archive was cleared
};

// A drive's root directory as found from its path at the first call after the start, a key wait
// or a child run, kept open (O_PATH) until the next of them: an open descriptor keeps its
// inode, so no other directory can take its device and inode number meanwhile.
struct KeptRoot {
    std::shared_ptr<UniqueFd> fd;
    // Function 36h's last answer while it was 65535 free clusters (of cluster_bytes, out of
    // total_clusters) with margin bytes more free than those: when it was given (the call
    // number and what the machine had written by then), so that it is given again only while
    // the machine's own calls since cannot have taken the margin (host_free_space).
    struct SaturatedSpace {
        uint32_t cluster_bytes = 0;
        uint16_t total_clusters = 0;
        uint64_t margin = 0;
        uint64_t call_number = 0;
        uint64_t written = 0;
    };
    std::optional<SaturatedSpace> space;
};

// A link the kernel made anew for a move (its target relative): where it stands, the words it
// holds and where they lead, so that when that file moves to the link's directory after it (the
// rest of a batch of moves) the link is made to follow, while it still holds those words.
struct MovedLink {
    int drive = 0;
    std::vector<std::string> dir;  // physical, below the root
    std::string host;
    std::string text;
    std::string leads_to;  // the physical path, below the root, as "/A/B"
};

struct HostState {
    std::array<KeptRoot, 26> roots;  // by drive
    std::vector<SearchedDir> searched_dirs;  // by directory number - 1
    // by drive, host directory and whether it is searched as the drive's root
    std::map<std::tuple<int, dev_t, ino_t, bool>, uint32_t> dir_numbers;
    std::vector<SearchSnapshot> snapshots;
    uint64_t snapshot_clock = 0;
    ListingCache listings;
    std::map<std::pair<dev_t, ino_t>, MemoryAttributes> memory_attributes;
    std::set<dev_t> without_xattrs;  // devices found to have no user extended attributes
    std::vector<MovedLink> moved_links;  // the latest few
};

}  // namespace machine
