/*
 * Checks a first-fit allocator that works on a block of 16-bit addresses in the data segment. Each
 * test sets up a pool at the same base, allocates and frees, and then compares the free list,
 * walked link by link, with the expected addresses and sizes. Block sizes include a 4-byte header,
 * so a request of 96 takes 100 bytes and the caller gets the block's address plus 4. The free list
 * is kept in address order, and neighbours that touch are merged when a block is freed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "program/platform/memory_pool.hpp"
#include "support/data_segment_fixture.hpp"

namespace {

using namespace platform;
using testing_support::DataSegmentFixture;

// A small pool at a fixed place in DS, so addresses are easy to reason about.
constexpr Near BASE = 0x4000;

// One free block as the tests expect it: the address of its header, not of the bytes behind it,
// and its size with the header counted.
struct FreeBlock {
    Near at;
    uint16_t size;
    friend bool operator==(const FreeBlock&, const FreeBlock&) = default;
};

// Copies the free list in link order. A next of 0 ends it, so an exhausted pool gives an empty
// vector.
std::vector<FreeBlock> free_list() {
    std::vector<FreeBlock> out;
    for (Near b = free_list_head().next; b != 0; b = at<BlockHeader>(b).next)
        out.push_back({b, at<BlockHeader>(b).size});
    return out;
}

// Found by GoogleTest through the argument's namespace, so a failed comparison prints addresses
// and sizes instead of raw bytes.
void PrintTo(const FreeBlock& b, std::ostream* os) { *os << "{" << b.at << ", " << b.size << "}"; }

TEST(MemoryPool, LargestOfAFreshPoolAndTakingItAll) {
    DataSegmentFixture ds;
    pool_init(BASE, 12000);
    // The largest request is 6 below the pool size, though the header takes only 4. Taking it uses
    // 11998 bytes, and the 2 left over are too few to split off.
    EXPECT_EQ(pool_largest(), 11994);
    EXPECT_EQ(pool_alloc(11994), BASE + 4);
    EXPECT_TRUE(free_list().empty()) << "the 2 spare bytes stay inside the block";
    EXPECT_EQ(at<BlockHeader>(BASE).size, 12000);
    EXPECT_EQ(pool_alloc(0), 0);
    EXPECT_EQ(pool_largest(), 0);
}

TEST(MemoryPool, SplitsOnlyWhenTheRemainderIsSevenOrMore) {
    struct Case {
        const char* name;
        uint16_t request;
        uint16_t block_size;
        std::vector<FreeBlock> left;
    };
    // With the header added, 90 needs 94 of the 100 bytes and leaves 6, 89 needs 93 and leaves 7,
    // and 96 needs all 100.
    const Case cases[] = {
        {"remainder of 6 is handed out whole", 90, 100, {}},
        {"remainder of 7 is split off", 89, 93, {{BASE + 93, 7}}},
        {"exact fit", 96, 100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataSegmentFixture ds;
        pool_init(BASE, 100);
        EXPECT_EQ(pool_alloc(c.request), BASE + 4);
        EXPECT_EQ(at<BlockHeader>(BASE).size, c.block_size);
        EXPECT_EQ(free_list(), c.left);
    }
}

TEST(MemoryPool, FreeingMergesNeighboursInEveryOrder) {
    struct Case {
        const char* name;
        std::vector<int> order;  // indexes of the three blocks to free
    };
    const Case cases[] = {
        {"middle, low, high", {1, 0, 2}},
        {"low, middle, high", {0, 1, 2}},
        {"high, middle, low", {2, 1, 0}},
        {"high, low, middle", {2, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataSegmentFixture ds;
        pool_init(BASE, 1000);
        // The braces fix the order of the calls from left to right, so the blocks lie at BASE,
        // BASE + 100 and BASE + 200. The guard follows at BASE + 300 and the rest of the pool at
        // BASE + 400.
        Near blocks[3] = {pool_alloc(96), pool_alloc(96), pool_alloc(96)};
        Near guard = pool_alloc(96);  // keeps the three away from the rest of the pool
        for (int i : c.order) pool_free(blocks[i]);
        EXPECT_EQ(free_list(), (std::vector<FreeBlock>{{BASE, 300}, {BASE + 400, 600}}));
        // The guard touches free space on both sides, so freeing it has to join 300 + 100 + 600
        // into one block of 1000.
        pool_free(guard);
        EXPECT_EQ(free_list(), (std::vector<FreeBlock>{{BASE, 1000}})) << "all freed: one block again";
    }
}

TEST(MemoryPool, FreeingJustBelowTheFirstFreeBlockMakesItTheMergedHead) {
    DataSegmentFixture ds;
    pool_init(BASE, 1000);
    Near a = pool_alloc(96);
    Near b = pool_alloc(96);
    pool_alloc(96);
    pool_free(b);
    ASSERT_EQ(free_list(), (std::vector<FreeBlock>{{BASE + 100, 100}, {BASE + 300, 700}}));
    // Block a ends where the first free block begins, so the head of the list must move down to
    // BASE and grow to 200. The block still in use at BASE + 200 keeps it apart from the rest.
    pool_free(a);
    EXPECT_EQ(free_list(), (std::vector<FreeBlock>{{BASE, 200}, {BASE + 300, 700}}));
}

TEST(MemoryPool, FirstFitSkipsTooSmallAndTakesTheFirstThatFits) {
    DataSegmentFixture ds;
    pool_init(BASE, 1000);
    // The blocks of 50 between the three holes stay in use, so the freed blocks can't merge and
    // the list holds holes of 50, 200, 100 and 500 in address order.
    Near small = pool_alloc(46);   // block of 50
    pool_alloc(46);
    Near large = pool_alloc(196);  // block of 200
    pool_alloc(46);
    Near fitting = pool_alloc(96); // block of 100
    pool_alloc(46);
    pool_free(small);
    pool_free(large);
    pool_free(fitting);
    // 96 bytes: the 50-byte hole is too small; the 200-byte one comes first, though 100 fits better.
    EXPECT_EQ(pool_alloc(96), large);
    EXPECT_EQ(pool_alloc(2000), 0) << "nothing fits: 0, and the pool keeps its state";
    // The 200-byte hole gave up its lower half and its upper 100 bytes stay free, so there are
    // still four holes: 50, 100, 100 and 500.
    EXPECT_EQ(free_list().size(), 4u);
}

TEST(MemoryPool, FreeIntoAnEmptyListNeedsNoMerge) {
    DataSegmentFixture ds;
    pool_init(BASE, 104);
    Near all = pool_alloc(100);
    ASSERT_TRUE(free_list().empty());
    pool_free(all);
    EXPECT_EQ(free_list(), (std::vector<FreeBlock>{{BASE, 104}}));
}

}  // namespace
