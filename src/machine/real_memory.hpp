// Real-mode memory: one byte array addressed as segment:offset, little-endian words.
#pragma once
#include <cstdint>
#include <vector>

namespace machine {

constexpr uint32_t linear(uint16_t segment, uint16_t offset) {
    return static_cast<uint32_t>(segment) * 16u + offset;
}

struct RealMemory {
    std::vector<uint8_t> bytes;  // size is a whole number of paragraphs
};

// Top of memory as a segment: the first paragraph past the end.
uint16_t top_segment(const RealMemory& memory);

// Byte and word access at a linear address; an access past the end is an internal error.
uint8_t read_byte(const RealMemory& memory, uint32_t address);
void write_byte(RealMemory& memory, uint32_t address, uint8_t value);
uint16_t read_word(const RealMemory& memory, uint32_t address);
void write_word(RealMemory& memory, uint32_t address, uint16_t value);
void copy_in(RealMemory& memory, uint32_t address, const void* data, uint32_t count);
void copy_out(const RealMemory& memory, uint32_t address, void* data, uint32_t count);
// The count bytes at address, for host I/O straight into and out of memory.
uint8_t* memory_span(RealMemory& memory, uint32_t address, uint32_t count);

}  // namespace machine
