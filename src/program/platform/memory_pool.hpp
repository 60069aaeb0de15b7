// The memory pool: first fit over an address-ordered free list, laid over DS between the
// static data and the stack. Addresses are DS offsets; 0 means nothing fitted.
#pragma once
#include <cstdint>

#include "program/platform/data_segment.hpp"

namespace platform {

struct BlockHeader {
    Word next;  // next free block, 0 at the end of the list
    Word size;  // whole block, header included
};
static_assert(sizeof(BlockHeader) == 4);

constexpr uint16_t BLOCK_HEADER_SIZE = 4;
// A split always leaves a remainder of at least this many bytes.
constexpr uint16_t MIN_REMAINDER = 7;

// The static list head, outside the pool.
BlockHeader& free_list_head();

void pool_init(Near start, uint16_t size);
Near pool_alloc(uint16_t n);
void pool_free(Near p);
uint16_t pool_largest();

}  // namespace platform
