// What the DOS kernel keeps between calls of its own (the drives and the files open under
// handles are the drives' state): the disk transfer area and where the program was last told
// to be.
#pragma once
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "machine/dosdefs/dos_names.hpp"
#include "machine/registers.hpp"

namespace machine {

struct DosState {
    FarPtr transfer_area{0x80, 0};  // DTA; DOS starts it at PSP:0080h
    // The current drive and its directory as last told to the console, at a key wait.
    std::optional<std::pair<uint8_t, std::vector<DosKey>>> place_told;
};

}  // namespace machine
