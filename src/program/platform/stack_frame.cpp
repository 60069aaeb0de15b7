/*
 * Hands out zero-filled buffers by lowering one shared offset, g_sp; each frame restores the value
 * it found, so frames must end in the reverse order of their creation.
 */
#include "program/platform/stack_frame.hpp"

#include <cstring>

#include "machine/internal_error.hpp"

namespace platform {

namespace {
uint16_t g_top = 0;
uint16_t g_sp = 0;
}  // namespace

void init_stack_region(uint16_t top) {
    g_top = top;
    g_sp = top;
}

StackFrame::StackFrame(uint16_t bytes) : offset(0), size(bytes), previous(g_sp) {
    // Sizes round up to even, so 5 bytes take 6 while size stays 5.
    uint16_t rounded = static_cast<uint16_t>((bytes + 1) & ~1u);
    if (g_top == 0 || rounded > g_sp || g_sp - rounded < g_top - STACK_RESERVE)
        machine::internal_error("stack overflow");
    g_sp = static_cast<uint16_t>(g_sp - rounded);
    offset = g_sp;
    std::memset(bytes_at(offset, size ? size : 1), 0, size);
}

StackFrame::~StackFrame() { g_sp = previous; }

}  // namespace platform
