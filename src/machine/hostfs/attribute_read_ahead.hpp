// Reading ahead, in a few threads, the stats and attributes of the entries a search is about
// to report: each entry costs an fstatat and a getxattr, which one thread waits for in turn.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/hostfs/dir_listing.hpp"
#include "machine/hostfs/host_dir.hpp"
#include "machine/hostfs/host_state.hpp"

namespace machine {

// A search with fewer entries than this left to report reads them one by one.
constexpr size_t READ_AHEAD_MIN = 128;
// Threads reading at once, the caller's included.
constexpr unsigned READ_AHEAD_LANES = 4;

// Reads into run (its from and to set, every index given within them) the stat of each entry
// at the indices given, and into listing.kept (sized beside the entries) what read_attributes
// would keep for it, unless what is kept still holds. An entry gone or a symlink is not read,
// for the search to examine in turn; attributes are not read on another device, on a file
// system without user extended attributes, or while the ctime is too recent to key them.
// Every thread has ended before it returns; a thread that cannot start leaves its share to the
// others.
void read_ahead(const HostState& files, const HostDir& dir, const DirListing& listing,
                const std::vector<uint32_t>& indices, int64_t granularity_ns, ReadAhead& run,
                unsigned lanes = READ_AHEAD_LANES);

}  // namespace machine
