/*
 * Lays out a 64 KB data segment in a fresh machine: static data at the bottom, a memory pool above
 * it, and the stack reserve below FFF8h. The segment must be attached before the stack region and
 * pool are set up, and buffers can be taken only after that.
 */
#include "support/data_segment_fixture.hpp"

#include <unistd.h>

#include <climits>

#include "program/platform/memory_pool.hpp"
#include "program/platform/stack_frame.hpp"
#include "program/platform/static_data.hpp"

namespace testing_support {

machine::MachineConfig DataSegmentFixture::default_config() {
    machine::MachineConfig c;
    char cwd[PATH_MAX];
    c.working_dir = getcwd(cwd, sizeof cwd) ? cwd : "/";
    c.drives = {{'C', c.working_dir}};
    return c;
}

// The console is handed keys, snapshots and output, which are declared before it and so are built
// earlier and destroyed later.
DataSegmentFixture::DataSegmentFixture(const std::string& script, const machine::MachineConfig& config)
    : keys(script), console(keys, machine::HeadlessOutputs{{}, {}, &snapshots, &output}) {
    machine::machine_init(m, config, console);
    constexpr uint16_t DS = machine::PSP_SEGMENT + 0x10;
    m.program = machine::ProgramBlock{machine::PSP_SEGMENT, DS, 0x0F00, machine::top_segment(m.memory)};
    platform::attach_data_segment(m, DS);
    // Rounds up to a multiple of 16: 1001 bytes would give 1008.
    heap_start = static_cast<uint16_t>((sizeof(platform::StaticData) + 15) / 16 * 16);
    uint16_t stack_top = 0xFFF8;
    platform::init_stack_region(stack_top);
    pool_size = static_cast<uint16_t>(stack_top - platform::STACK_RESERVE - heap_start);
    platform::pool_init(heap_start, pool_size);
}

DataSegmentFixture::~DataSegmentFixture() { console.shutdown(); }

platform::Near DataSegmentFixture::near_buffer(uint16_t n) {
    platform::Near p = platform::pool_alloc(n);
    // Only the first byte is cleared, which makes the buffer an empty string.
    if (p) platform::bytes_at(p, n)[0] = 0;
    return p;
}

char* DataSegmentFixture::buffer(uint16_t n) { return platform::text_at(near_buffer(n), n); }

}  // namespace testing_support
