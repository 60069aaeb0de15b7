/*
 * Runs whole sessions with a chosen amount of memory and checks each outcome in turn: the loader's
 * refusal, the program's own refusal, a start with a short menu and a start with the long one.
 * Most sizes are computed from the program image and the stack reserve, so those limits move with
 * the static data. Results are read from the status, message and output, and from the video state
 * and memory the machine is left with.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "program/core/startup.hpp"
#include "machine/loader.hpp"
#include "program/platform/stack_frame.hpp"
#include "program/platform/static_data.hpp"
#include "support/session.hpp"

namespace {

using namespace testing_support;

constexpr uint32_t DATA_SEGMENT = machine::PSP_SEGMENT + 0x10;
const char* const REFUSAL =
    "Sorry, not enough memory to run.\r\nThis program requires, after loaded, 14k of free memory\r\n";

// Rounds the static data up to a whole paragraph: 100 bytes would give 112, and 112 stays 112.
uint32_t heap_start() { return (core::program_image().static_bytes + 15u) / 16u * 16u; }

// Memory in paragraphs that leaves the pool `pool` bytes (pool is 8 more than a multiple of 16).
uint32_t paragraphs_for_pool(uint32_t pool) {
    // The added 8 fills the pool's last paragraph: 12008 + 8 is 751 paragraphs and 11992 + 8 is
    // 750, so those two pools are neighbours.
    return DATA_SEGMENT + (pool + platform::STACK_RESERVE + 8 + heap_start()) / 16;
}

SessionResult run_with_memory(uint32_t paragraphs, const std::string& keys) {
    TempTree t;
    host::HostOptions o = drive_c(t.root);
    o.config.memory_paragraphs = paragraphs;
    return run_session(o, keys);
}

std::vector<uint8_t> main_menu_of(const SessionResult& r) {
    // Reads the item numbers from the final memory up to the zero byte that ends them.
    uint32_t at = machine::linear(DATA_SEGMENT, offsetof(platform::StaticData, main_menu));
    std::vector<uint8_t> items;
    for (uint8_t b; (b = r.machine.memory.bytes[at]) != 0; ++at) items.push_back(b);
    return items;
}

TEST(MemoryCheck, TheSmallestPoolAboveTwelveThousandStartsAndTheNextSmallerRefuses) {
    static_assert((12008 - 8) % 16 == 0);
    SessionResult starts = run_with_memory(paragraphs_for_pool(12008), "q");
    EXPECT_EQ(starts.status, 0) << starts.message;
    EXPECT_EQ(starts.output, "");
    EXPECT_TRUE(starts.machine.video.used);

    // The empty script also shows that no key is waited for: that would end with status 3.
    SessionResult refuses = run_with_memory(paragraphs_for_pool(11992), "");
    EXPECT_EQ(refuses.status, 0) << "the refusal is the program's own orderly end";
    EXPECT_EQ(refuses.output, REFUSAL);
    EXPECT_FALSE(refuses.machine.video.used) << "nothing is drawn";
}

TEST(MemoryCheck, TooLittleMemoryToLoadIsTheLoadersRefusal) {
    // Rounded up, so one paragraph less is sure to fall short.
    uint32_t just_enough = DATA_SEGMENT + (heap_start() + core::program_image().stack_need + 15) / 16;
    SessionResult r = run_with_memory(just_enough - 1, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.message, "Program too big to fit in memory");
    EXPECT_EQ(r.output, "");

    SessionResult loads = run_with_memory(just_enough, "");
    EXPECT_EQ(loads.status, 0);
    EXPECT_EQ(loads.output, REFUSAL) << "loaded, but the pool is far too small";
}

TEST(MemoryCheck, MenuFollowsTheMemoryLeftForChildPrograms) {
    const std::vector<uint8_t> long_menu = {9, 14, 16, 1, 2, 10, 13, 12, 17, 15, 18};
    const std::vector<uint8_t> short_menu = {9, 14, 1, 2, 10, 13, 12, 18};
    struct Case {
        const char* name;
        uint32_t paragraphs;
        std::vector<uint8_t> menu;
    };
    // 0x1000 paragraphs are 64 KB. Beyond them 2048 paragraphs still give the short menu; one more
    // adds items 16, 17 and 15.
    const Case cases[] = {
        {"default 640 KB", machine::DEFAULT_MEMORY_PARAGRAPHS, long_menu},
        {"extra memory exactly 2048", DATA_SEGMENT + 0x1000 + 2048, short_menu},
        {"extra memory 2049", DATA_SEGMENT + 0x1000 + 2049, long_menu},
        {"less than 64 KB above DS", paragraphs_for_pool(30000), short_menu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionResult r = run_with_memory(c.paragraphs, "q");
        EXPECT_EQ(r.status, 0) << r.message;
        EXPECT_EQ(main_menu_of(r), c.menu);
    }
}

TEST(KeyScript, RunningOutWhileWaitingEndsWithStatusThree) {
    SessionResult r = run_with_memory(machine::DEFAULT_MEMORY_PARAGRAPHS, "");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.message.find("key script"), std::string::npos);
}

}  // namespace
