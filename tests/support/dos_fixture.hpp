// Gateway-level tests of the DOS kernel: a fresh machine whose drive C is a temporary
// directory, with DS attached and a DTA, reached through platform::call_interrupt.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "program/platform/gateway.hpp"
#include "support/data_segment_fixture.hpp"
#include "support/session.hpp"

namespace testing_support {

struct FindRow {
    std::string name;
    uint8_t attributes = 0;
    uint32_t size = 0;
    uint16_t date = 0, time = 0;
};

struct DosFixture {
    // tweak may change the configuration (more drives, labels, geometry) before the machine
    // is built; C is tree.root and the working directory too.
    explicit DosFixture(const std::function<void(machine::MachineConfig&)>& tweak = {}, const std::string& keys = "");

    // INT 21h with the registers given; the record as the call left it.
    platform::DosRegs call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t si = 0,
                           uint16_t di = 0);
    // Carry and AX of the last call.
    bool failed() const { return (last.flags & platform::CARRY) != 0; }
    uint16_t error() const { return last.ax; }
    // A DS copy of a NUL-terminated text (CP437).
    platform::Near text(const std::string& s);
    // The same as a pointer into DS.
    char* c_text(const std::string& s);

    // Every match of a pattern through 4Eh/4Fh, in the order DOS gives them.
    std::vector<FindRow> find_all(const std::string& pattern, uint16_t mask = 0x16);
    std::vector<std::string> names(const std::string& pattern, uint16_t mask = 0x16);
    // The find data now in the DTA.
    FindRow found() const;
    uint8_t dta_byte(int offset) const;

    // Handles through 3Ch/3Dh/3Eh/3Fh/40h; -1 when the call fails.
    int open(const std::string& path, uint8_t mode = 0);
    int create(const std::string& path, uint16_t attributes = 0);
    int write(int handle, const std::string& bytes);
    std::string read_all(int handle);
    void close(int handle);

    TempTree tree;
    std::unique_ptr<DataSegmentFixture> ds;
    platform::Near dta = 0;
    platform::DosRegs last{};
};

}  // namespace testing_support
