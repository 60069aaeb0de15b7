// Unit tests of program units that work on DS: a fresh machine with the program's data segment
// attached, the stack region and a pool laid out as start-up would, and no program running.
#pragma once
#include <sstream>
#include <string>

#include "machine/console/headless_console.hpp"
#include "machine/machine.hpp"
#include "program/platform/data_segment.hpp"

namespace testing_support {

struct DataSegmentFixture {
    // keys: the key script the headless console reads when a unit reads keys.
    explicit DataSegmentFixture(const std::string& keys = "",
                                const machine::MachineConfig& config = default_config());
    ~DataSegmentFixture();

    static machine::MachineConfig default_config();

    // A writable DS buffer of n bytes from the pool (test scratch).
    char* buffer(uint16_t n);
    platform::Near near_buffer(uint16_t n);

    std::istringstream keys;
    std::string output;
    std::vector<machine::Snapshot> snapshots;  // what <screen> in the keys took
    machine::HeadlessConsole console;
    machine::Machine m;
    uint16_t heap_start = 0;
    uint16_t pool_size = 0;
};

}  // namespace testing_support
