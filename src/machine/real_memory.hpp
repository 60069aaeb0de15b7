// Real-mode memory: one byte array addressed as segment:offset, little-endian words.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace machine {

constexpr uint32_t linear(uint16_t segment, uint16_t offset) {
    return static_cast<uint32_t>(segment) * 16u + offset;
}

// The memory's bytes: zero-filled pages from the host, so memory the program never touches
// costs the host nothing.
class ZeroedBytes {
public:
    void assign(size_t count, uint8_t zero);  // count zero bytes (zero must be 0)
    size_t size() const { return size_; }
    uint8_t* data() { return data_.get(); }
    const uint8_t* data() const { return data_.get(); }
    uint8_t& operator[](size_t i) { return data_[i]; }
    const uint8_t& operator[](size_t i) const { return data_[i]; }

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], Free> data_;
    size_t size_ = 0;
};

struct RealMemory {
    ZeroedBytes bytes;  // size is a whole number of paragraphs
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
