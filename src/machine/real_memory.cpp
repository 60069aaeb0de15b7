/*
 * Holds the machine's memory and guards its bounds. The byte, word and block functions go through
 * check first, so an access past the end throws a ProgramEnd before any byte is moved. Addresses
 * are linear: a word at a segment's last offset runs on into the next byte and does not wrap to
 * the segment's start.
 */
#include "machine/real_memory.hpp"

#include <cassert>
#include <cstring>
#include <new>

#include "machine/internal_error.hpp"

namespace machine {

void ZeroedBytes::assign(size_t count, uint8_t zero) {
    assert(zero == 0);
    (void)zero;
    // calloc takes large blocks straight from the host's zero pages.
    data_.reset(static_cast<uint8_t*>(std::calloc(count ? count : 1, 1)));
    if (!data_) throw std::bad_alloc();
    size_ = count;
}

namespace {
// Subtracts rather than adds, so that address + count cannot overflow. With 0xA0000 bytes, a word
// at 0x9FFFF fails, as 2 > 1; an empty range exactly at the end passes.
void check(const RealMemory& memory, uint32_t address, uint32_t count) {
    if (address > memory.bytes.size() || count > memory.bytes.size() - address)
        internal_error("memory access beyond the top of memory");
}
}  // namespace

uint16_t top_segment(const RealMemory& memory) {
    return static_cast<uint16_t>(memory.bytes.size() / 16);
}

uint8_t read_byte(const RealMemory& memory, uint32_t address) {
    check(memory, address, 1);
    return memory.bytes[address];
}

void write_byte(RealMemory& memory, uint32_t address, uint8_t value) {
    check(memory, address, 1);
    memory.bytes[address] = value;
}

uint16_t read_word(const RealMemory& memory, uint32_t address) {
    check(memory, address, 2);
    return static_cast<uint16_t>(memory.bytes[address] | (memory.bytes[address + 1] << 8));
}

void write_word(RealMemory& memory, uint32_t address, uint16_t value) {
    check(memory, address, 2);
    memory.bytes[address] = static_cast<uint8_t>(value);
    memory.bytes[address + 1] = static_cast<uint8_t>(value >> 8);
}

void copy_in(RealMemory& memory, uint32_t address, const void* data, uint32_t count) {
    check(memory, address, count);
    if (count) std::memcpy(memory.bytes.data() + address, data, count);
}

void copy_out(const RealMemory& memory, uint32_t address, void* data, uint32_t count) {
    check(memory, address, count);
    if (count) std::memcpy(data, memory.bytes.data() + address, count);
}

// The pointer holds until the next assign, which frees the block; nothing checks that the caller
// stays within count.
uint8_t* memory_span(RealMemory& memory, uint32_t address, uint32_t count) {
    check(memory, address, count);
    return memory.bytes.data() + address;
}

}  // namespace machine
