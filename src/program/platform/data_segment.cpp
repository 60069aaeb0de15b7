/*
 * Holds the link between the program and its machine: attach_data_segment records the machine and
 * the host address and length of DS, and the bounds checks and near_of work from that record. It
 * must run before any near reference, because the limit starts at 0 and every check then fails.
 */
#include "program/platform/data_segment.hpp"

#include <string>

#include "machine/internal_error.hpp"
#include "machine/machine.hpp"

namespace platform {

namespace {
machine::Machine* g_machine = nullptr;
uint16_t g_data_segment = 0;
uint8_t* g_base = nullptr;
uint32_t g_limit = 0;
}  // namespace

void attach_data_segment(machine::Machine& m, uint16_t segment) {
    g_machine = &m;
    g_data_segment = segment;
    uint32_t start = machine::linear(segment, 0);
    uint32_t end = static_cast<uint32_t>(m.memory.bytes.size());
    g_base = m.memory.bytes.data() + start;
    // DS ends at 64K or at the top of memory, whichever comes first: with 0xA0000 bytes of memory,
    // segment 0x9800 gets a limit of 0x8000.
    g_limit = end > start ? std::min<uint32_t>(end - start, 0x10000) : 0;
}

machine::Machine& current_machine() {
    if (!g_machine) machine::internal_error("the program is not attached to a machine");
    return *g_machine;
}

uint16_t data_segment() { return g_data_segment; }
uint8_t* ds_base() { return g_base; }
uint32_t ds_limit() { return g_limit; }

void near_fault(uint32_t offset, uint32_t size) {
    machine::internal_error("near reference " + std::to_string(offset) + " (+" +
                            std::to_string(size) + ") outside the data segment");
}

void table_fault(const char* table, int number) {
    machine::internal_error(std::string(table) + " number " + std::to_string(number) + " outside its table");
}

Near near_of(const void* p) {
    auto* b = static_cast<const uint8_t*>(p);
    if (b < g_base || b >= g_base + g_limit) near_fault(0xFFFFFFFF, 0);
    return static_cast<Near>(b - g_base);
}

}  // namespace platform
