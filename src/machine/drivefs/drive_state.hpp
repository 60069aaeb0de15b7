// What the drives keep between calls: the drive map, the files open under handles, and what
// host drives keep (an image drive keeps its volume in its entry of the map).
#pragma once
#include <cstdint>

#include "machine/drivefs/drives.hpp"
#include "machine/drivefs/open_file.hpp"
#include "machine/hostfs/host_state.hpp"

namespace machine {

struct DriveState {
    DriveTable table;
    OpenFiles files;
    HostState host;
    // A new number at the start and at the end of every DOS call (nested ones too), so what
    // was seen during one call is never taken for another's.
    uint64_t call_number = 0;
    // Of each write call (40h) since the start, on either kind of drive, the end of what it
    // wrote in its file: more than it can have taken of its disk's free space (the bound of
    // hostfs' space check).
    uint64_t write_ends = 0;
};

}  // namespace machine
