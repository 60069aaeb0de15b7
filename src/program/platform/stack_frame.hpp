// Buffers the program keeps on its stack: scoped frames in the stack region at the top of DS
// (the 1024 bytes start-up reserves below stack_top).
#pragma once
#include <cstdint>

#include "program/platform/data_segment.hpp"

namespace platform {

constexpr uint16_t STACK_RESERVE = 1024;

// Start-up: the region is [top - STACK_RESERVE, top).
void init_stack_region(uint16_t top);

struct StackFrame {
    explicit StackFrame(uint16_t bytes);  // zero-filled; overrunning the region is an internal error
    ~StackFrame();
    StackFrame(const StackFrame&) = delete;
    StackFrame& operator=(const StackFrame&) = delete;

    char* text() const { return text_at(offset, size); }
    uint8_t* bytes() const { return bytes_at(offset, size); }
    Near offset;
    uint16_t size;
    uint16_t previous;
};

}  // namespace platform
