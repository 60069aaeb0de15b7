// The program's one data segment (DS): typed near references with bounds checks, and the link
// to the machine the program runs on.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace machine {
struct Machine;
}

namespace platform {

using Near = uint16_t;  // an offset in DS; 0 is no reference

// Set by the entry code: the machine, DS's segment and where DS ends (the top of memory when
// it falls inside DS).
void attach_data_segment(machine::Machine& m, uint16_t data_segment);
machine::Machine& current_machine();
uint16_t data_segment();
uint8_t* ds_base();
uint32_t ds_limit();

// A reference outside DS (or a null one) is a program fault: the run stops with an internal
// error.
[[noreturn]] void near_fault(uint32_t offset, uint32_t size);

inline void check_near(uint32_t offset, uint32_t size) {
    if (offset == 0 || offset + size > ds_limit()) near_fault(offset, size);
}

// A number outside the table it indexes (a window or panel number) is a program fault too.
[[noreturn]] void table_fault(const char* table, int number);

template <class T, size_t N>
T& table_entry(T (&table)[N], int number, const char* name) {
    if (number < 0 || static_cast<size_t>(number) >= N) table_fault(name, number);
    return table[number];
}

template <class T>
T& at(Near offset) {
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) == 1,
                  "DS records are packed structs of 8- and 16-bit fields");
    check_near(offset, sizeof(T));
    return *reinterpret_cast<T*>(ds_base() + offset);
}

// A text buffer of capacity bytes at offset, all of which must lie in DS.
inline char* text_at(Near offset, uint32_t capacity) {
    check_near(offset, capacity);
    return reinterpret_cast<char*>(ds_base() + offset);
}

inline uint8_t* bytes_at(Near offset, uint32_t size) {
    check_near(offset, size);
    return ds_base() + offset;
}

// The near offset of a pointer into DS.
Near near_of(const void* p);

// A little-endian 16-bit word as DS holds it; records use it for every 16-bit field, so the
// layout is the PC's whatever the host.
struct Word {
    uint8_t lo = 0, hi = 0;
    Word() = default;
    Word(uint16_t v) : lo(static_cast<uint8_t>(v)), hi(static_cast<uint8_t>(v >> 8)) {}
    operator uint16_t() const { return static_cast<uint16_t>(lo | (hi << 8)); }
    Word& operator=(uint16_t v) { return *this = Word(v); }
    int16_t as_signed() const { return static_cast<int16_t>(static_cast<uint16_t>(*this)); }
};
static_assert(sizeof(Word) == 2);

}  // namespace platform
