// What the DOS kernel keeps between calls: the drives and their current directories, the
// disk transfer area and the open file handles.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "machine/dos/file_state.hpp"
#include "machine/dosdefs/dos_names.hpp"
#include "machine/machine_config.hpp"
#include "machine/registers.hpp"

namespace machine {

struct FatVolume;

struct Drive {
    char letter = 'C';
    std::string host_root;        // absolute host directory (or image file) the drive stands for
    std::vector<DosKey> current;  // DOS current directory below the root, one name a level
    std::string label;            // volume label (CP437), empty for none
    std::optional<DriveGeometry> geometry;  // fixed figures for function 36h
    bool attributes_in_memory = false;      // an attribute change was kept in memory only
    std::shared_ptr<FatVolume> image;       // a FAT image served in place of a host directory
};

struct DriveTable {
    std::array<std::optional<Drive>, 26> drives{};
    uint8_t current = 2;  // 0 = A
};

struct DosState {
    DriveTable drive_table;
    FarPtr transfer_area{0x80, 0};  // DTA; DOS starts it at PSP:0080h
    FileState files;
    // A new number at the start and at the end of every DOS call (nested ones too), so what
    // was seen during one call is never taken for another's.
    uint64_t call_number = 0;
    // The current drive and its directory as last told to the console, at a key wait.
    std::optional<std::pair<uint8_t, std::vector<DosKey>>> place_told;
};

}  // namespace machine
