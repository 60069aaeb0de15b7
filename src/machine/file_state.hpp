// What the kernel's file functions keep between calls: open handles over host descriptors,
// the directory searches the DTAs refer to, listings and attributes it has read, and the
// attributes it keeps in memory where a file system has no user extended attributes.
#pragma once
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "machine/dir_listing.hpp"
#include "machine/host_dir.hpp"
#include "machine/unique_fd.hpp"

namespace machine {

// DOS gives a program 20 handles; 0-4 are the standard devices.
constexpr int HANDLE_COUNT = 20;
constexpr int FIRST_FILE_HANDLE = 5;

struct OpenFile {
    UniqueFd fd;
    DevIno id;
    int drive = 0;
    bool readable = false, writable = false;
    bool written = false;         // archive already brought back for this handle's writes
    DosKey dos_name;              // the name it was opened by
    std::string host_name;        // its host name
    // A file created with the host name of an open file of the same DOS name (a copy): that
    // file's mtime, so that setting its DOS date and time gives this one the exact mtime.
    std::optional<timespec> copy_of_mtime;
};

struct Search {
    uint32_t id = 0;
    int drive = 0;
    bool root = false;                          // the drive's root: no "." and ".."
    std::shared_ptr<const HostDir> dir;         // the directory searched
    std::shared_ptr<const DirListing> listing;  // its entries when the search began
};

// Hidden, system and archive of a file kept for the run, where the file system cannot hold them.
struct MemoryAttributes {
    uint8_t bits = 0;
    std::string stamp;  // of the file when archive was cleared
};

struct FileState {
    std::array<std::optional<OpenFile>, HANDLE_COUNT> handles;
    std::deque<Search> searches;  // the latest ones; a DTA names its search by id
    uint32_t next_search_id = 1;
    ListingCache listings;
    std::map<std::pair<dev_t, ino_t>, MemoryAttributes> memory_attributes;
    std::set<dev_t> without_xattrs;  // devices found to have no user extended attributes
};

}  // namespace machine
