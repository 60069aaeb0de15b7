/*
 * Allocates memory inside DS from a free list kept in address order, taking the first block that
 * is large enough. Each block starts with a header whose size counts the header too, and callers
 * get the offset just past it. The list head lies in static data, outside the pool, and 0 ends the
 * list.
 */
#include "program/platform/memory_pool.hpp"

#include "program/platform/static_data.hpp"

namespace platform {

namespace {
BlockHeader& block(Near address) { return at<BlockHeader>(address); }

// What the largest-block figure holds back from the largest free block: its header and two
// bytes more, as the program has always reported it.
constexpr uint16_t LARGEST_HELD_BACK = BLOCK_HEADER_SIZE + 2;
}  // namespace

BlockHeader& free_list_head() { return statics().free_list_head; }

void pool_init(Near start, uint16_t size) {
    free_list_head().next = start;
    free_list_head().size = BLOCK_HEADER_SIZE;
    block(start).next = 0;
    block(start).size = size;
}

Near pool_alloc(uint16_t n) {
    uint16_t need = static_cast<uint16_t>(n + BLOCK_HEADER_SIZE);
    if (free_list_head().next == 0) return 0;
    BlockHeader* prev = &free_list_head();
    Near cur = free_list_head().next;
    while (block(cur).size < need && block(cur).next != 0) {
        prev = &block(cur);
        cur = block(cur).next;
    }
    BlockHeader& b = block(cur);
    if (b.size < need) return 0;
    // The block is split only if at least MIN_REMAINDER bytes stay over; the caller gets the front
    // part. Otherwise the whole block goes out with its size unchanged, so that pool_free later
    // returns all of it.
    if (b.size > need + (MIN_REMAINDER - 1)) {
        Near rest = static_cast<Near>(cur + need);
        block(rest).size = static_cast<uint16_t>(b.size - need);
        block(rest).next = b.next;
        prev->next = rest;
        b.size = need;
    } else {
        prev->next = b.next;
    }
    return static_cast<Near>(cur + BLOCK_HEADER_SIZE);
}

void pool_free(Near p) {
    Near b = static_cast<Near>(p - BLOCK_HEADER_SIZE);
    if (free_list_head().next == 0) {
        free_list_head().next = b;
        block(b).next = 0;
        return;
    }
    // Finds the last free block below b, or stays on the first one when b lies before it. Address
    // order is what lets neighbours be joined by comparing one block's end with the next one's
    // start.
    Near cur = free_list_head().next;
    while (cur < b && block(cur).next < b && block(cur).next != 0) cur = block(cur).next;
    if (b < cur) {
        block(b).next = cur;
        free_list_head().next = b;
    } else if (static_cast<uint16_t>(cur + block(cur).size) == b) {
        block(cur).size = static_cast<uint16_t>(block(cur).size + block(b).size);
        b = cur;
    } else {
        block(b).next = block(cur).next;
        block(cur).next = b;
    }
    // With free blocks at 1000 (size 50) and 1080 (size 20), freeing 1050 (size 30) first grows
    // the lower block to 80, then joins the upper one for a single block of 100.
    Near following = block(b).next;
    if (following != 0 && static_cast<uint16_t>(b + block(b).size) == following) {
        block(b).size = static_cast<uint16_t>(block(b).size + block(following).size);
        block(b).next = block(following).next;
    }
}

uint16_t pool_largest() {
    uint16_t largest = 0;
    for (Near cur = free_list_head().next; cur != 0; cur = block(cur).next)
        if (block(cur).size > largest) largest = block(cur).size;
    return largest > LARGEST_HELD_BACK ? static_cast<uint16_t>(largest - LARGEST_HELD_BACK) : 0;
}

}  // namespace platform
