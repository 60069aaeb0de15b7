// Reading ahead, in a few threads, what a search keeps of the attributes of a listing's
// entries: each entry costs an fstatat and a getxattr, which one thread waits for in turn.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/dos/file_state.hpp"
#include "machine/hostfs/dir_listing.hpp"
#include "machine/hostfs/host_dir.hpp"

namespace machine {

// A search of fewer entries than this reads them one by one as it reaches them.
constexpr size_t READ_AHEAD_MIN = 128;
// Threads reading at once, the caller's included.
constexpr unsigned READ_AHEAD_LANES = 4;

// Fills listing.kept (sized beside the entries) at the indices given with what read_attributes
// would keep for each entry as it is now. An entry it does not read so stays as it was, for the
// search to read in turn: a symlink, one gone, one on another device, one whose ctime is too
// recent to key it, a file system without user extended attributes. Every thread has ended
// before it returns; a thread that cannot start leaves its share to the others.
void read_ahead(const FileState& files, const HostDir& dir, const DirListing& listing,
                const std::vector<uint32_t>& indices, int64_t granularity_ns, unsigned lanes = READ_AHEAD_LANES);

}  // namespace machine
