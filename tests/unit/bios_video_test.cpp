// The video BIOS's count of whole-screen blanks, which tells a console to send every cell
// again: a mode set or a scroll of the whole screen by 0 lines, nothing less.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/bios/bios.hpp"
#include "machine/machine.hpp"
#include "support/data_segment_fixture.hpp"

namespace {

struct VideoCall {
    std::string what;
    uint16_t ax, cx, dx;
    bool whole_blank;
};

TEST(BiosVideo, WholeScreenBlanksAreCounted) {
    const std::vector<VideoCall> calls = {
        {"mode set", 0x0003, 0, 0, true},
        {"scroll up by 0 over the whole screen", 0x0600, 0x0000, 0x184F, true},
        {"scroll down by 0 over the whole screen", 0x0700, 0x0000, 0x184F, true},
        {"the whole screen given past its edges", 0x0600, 0x0000, 0xFFFF, true},
        {"a panel window blanked", 0x0600, 0x0000, 0x1626, false},
        {"the screen but its last row", 0x0600, 0x0000, 0x174F, false},
        {"the whole screen scrolled by one line", 0x0601, 0x0000, 0x184F, false},
        {"the cursor placed", 0x0200, 0, 0x0505, false},
    };
    for (const VideoCall& c : calls) {
        testing_support::DataSegmentFixture ds;
        machine::Regs regs{};
        regs.ax = c.ax;
        regs.bx = 0x1000;
        regs.cx = c.cx;
        regs.dx = c.dx;
        uint32_t before = ds.m.video.whole_blanks;
        machine::bios_video(ds.m, regs);
        EXPECT_EQ(ds.m.video.whole_blanks - before, c.whole_blank ? 1u : 0u) << c.what;
    }
}

}  // namespace
