#include <gtest/gtest.h>

#include "program/core/panel.hpp"
#include "machine/internal_error.hpp"
#include "program/platform/data_segment.hpp"
#include "program/platform/stack_frame.hpp"
#include "program/platform/static_data.hpp"
#include "program/screen/window.hpp"
#include "support/data_segment_fixture.hpp"

namespace {

using namespace platform;

// A reference outside DS, a frame past the stack region or a number outside its table is a
// program fault: the run ends with status 1, never a silent write elsewhere.
TEST(DataSegment, FaultsEndTheRunWithStatusOne) {
    testing_support::DataSegmentFixture ds;
    struct Case {
        const char* name;
        void (*fault)();
    };
    const Case cases[] = {
        {"null reference", [] { at<Word>(0) = 1; }},
        {"past the end of DS", [] { at<Word>(0xFFFF) = 1; }},
        {"stack region overrun", [] { StackFrame big(STACK_RESERVE + 2); }},
        {"text longer than DS holds", [] { text_at(0xFFF0, 0x20); }},
        {"window number past the table", [] { screen::window(platform::WINDOW_SLOTS); }},
        {"negative panel number", [] { core::panel(-1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.fault();
            ADD_FAILURE() << "no fault";
        } catch (const machine::ProgramEnd& end) {
            EXPECT_EQ(end.status, 1);
            EXPECT_NE(end.message.find("internal error"), std::string::npos);
        }
    }
    at<Word>(0xFFFE) = 7;  // the last word of DS is still DS
    EXPECT_EQ(at<Word>(0xFFFE), 7);
}

TEST(DataSegment, WordsAreLittleEndianAndNearOfRoundTrips) {
    testing_support::DataSegmentFixture ds;
    Near p = ds.near_buffer(4);
    at<Word>(p) = 0x1234;
    EXPECT_EQ(bytes_at(p, 2)[0], 0x34);
    EXPECT_EQ(bytes_at(p, 2)[1], 0x12);
    EXPECT_EQ(near_of(text_at(p, 4)), p);
}

TEST(DataSegment, MemoryEndingInsideDsEndsDsThere) {
    machine::MachineConfig config = testing_support::DataSegmentFixture::default_config();
    config.memory_paragraphs = 0x1010 + 0x800;  // 32 KB of DS
    testing_support::DataSegmentFixture ds("", config);
    EXPECT_EQ(ds_limit(), 0x8000u);
    EXPECT_THROW(at<Word>(0x8000) = 1, machine::ProgramEnd);
}

}  // namespace
