/*
 * Draws window frames and titles and compares the resulting cells, attributes and inner rectangles
 * with expected pictures. A test first calls start, which sets the display kind and initialises
 * the windows, then define_window to draw a frame and record its inner area. draw_title may
 * afterwards shrink that area, because a long path takes a second row from the list. The checks
 * therefore look at two things: the screen snapshot and the window record that later drawing
 * depends on.
 */
#include <gtest/gtest.h>

#include <string>

#include "program/platform/static_data.hpp"
#include "program/screen/frames.hpp"
#include "program/screen/window.hpp"
#include "support/data_segment_fixture.hpp"
#include "unit/screen_block.hpp"

namespace {

using namespace screen;
using platform::statics;
using screen_block::literal;
using testing_support::DataSegmentFixture;

struct FramesTest : ::testing::Test {
    DataSegmentFixture ds;
    // Can be called again within a test, which lets one test go through both display kinds.
    void start(bool colour) {
        statics().colour_display = colour ? platform::TRUE_WORD : platform::FALSE_WORD;
        init_windows();
    }
    machine::Snapshot snap() { return machine::take_snapshot(ds.m.video, 0); }
};

// All four edges are inclusive, so {2, 1, 21, 37} is 20 rows of 37 columns.
struct Rect {
    int top, left, bottom, right;
    friend bool operator==(const Rect&, const Rect&) = default;
};
void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{" << r.top << ", " << r.left << ", " << r.bottom << ", " << r.right << "}";
}
Rect inner(int w) {
    const Window& win = window(w);
    return {win.inner_top, win.inner_left, win.inner_bottom, win.inner_right};
}

TEST_F(FramesTest, PanelFrameCellForCellInColourAndMonochrome) {
    // Top edge with its two corner blanks, the title bar, the half-block sides, the status bar.
    const std::string text = literal(R"(
                                       
                                       
▌                                     ▐
▌                                     ▐
)");
    // The attributes show what the blank glyphs hide: on the top edge only the two corner cells
    // are reverse, with blanked cells between them, while the title bar is reverse over its full
    // width.
    const std::string attrs = literal(R"(
R                                     R
RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR
n                                     n
n                                     n
)");
    // One pair of pictures serves both displays, because attribute_class removes the blue
    // background in colour and reverse is 70h in both.
    for (bool colour : {true, false}) {
        SCOPED_TRACE(colour ? "colour" : "monochrome");
        start(colour);
        define_window(WINDOW_LEFT, ATTR_NORMAL, 0, 0, 22, 38);
        machine::Snapshot s = snap();
        EXPECT_EQ(screen_block::text(s, 0, 0, 4, 39), text);
        EXPECT_EQ(screen_block::attributes(s, 0, 0, 4, 39, colour), attrs);
        EXPECT_EQ(screen_block::text(s, 21, 0, 2, 39), literal(R"(
▌                                     ▐
                                       
)"));
        // Column 39, one past the window's right edge, is included to show that the frame does not
        // spill over it.
        EXPECT_EQ(screen_block::attributes(s, 21, 0, 2, 40, colour), literal(R"(
n                                     n 
RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR 
)"));
        // The inner area leaves out the top edge and title bar (rows 0 and 1), the status bar (row
        // 22) and the side columns 0 and 38.
        EXPECT_EQ(inner(WINDOW_LEFT), (Rect{2, 1, 21, 37}));
        EXPECT_EQ(window(WINDOW_LEFT).cursor_row, 0);
        EXPECT_EQ(window(WINDOW_LEFT).cursor_col, 0);
    }
}

TEST_F(FramesTest, SideCharactersPutTheLightHalfOutside) {
    struct Case {
        const char* name;
        int attribute;
        uint8_t left, right;
    };
    // Codes 221 and 222 are the left and right half blocks. On a dark background the lit
    // foreground half must lie outside, so the left side uses 221. With 70h the foreground is the
    // dark part, so the codes swap to keep the light half outside. 0x17 swaps as well, with just
    // one background bit set.
    const Case cases[] = {
        {"normal", 0x07, 221, 222},
        {"bright", 0x0F, 221, 222},
        {"reverse", 0x70, 222, 221},
        {"any background bit", 0x17, 222, 221},
    };
    // Monochrome keeps the attribute in the cell equal to the one passed in; in colour the blue
    // background would be added to it.
    start(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        define_window(WINDOW_RIGHT, c.attribute, 0, 41, 22, 79);
        EXPECT_EQ(ds.m.video.at(10, 41).code, c.left);
        EXPECT_EQ(ds.m.video.at(10, 79).code, c.right);
        EXPECT_EQ(ds.m.video.at(10, 41).attribute, c.attribute);
    }
}

TEST_F(FramesTest, InnerRectangles) {
    start(true);
    define_window(WINDOW_RIGHT, ATTR_NORMAL, 0, 41, 22, 79);
    EXPECT_EQ(inner(WINDOW_RIGHT), (Rect{2, 42, 21, 78}));
    define_window(WINDOW_VIEW, ATTR_NORMAL, 0, 0, 22, 79, FRAMED);
    EXPECT_EQ(inner(WINDOW_VIEW), (Rect{2, 1, 21, 78}));
    define_window(WINDOW_VIEW, ATTR_NORMAL, 0, 0, 22, 79, platform::TRUE_WORD);
    EXPECT_EQ(inner(WINDOW_VIEW), (Rect{2, 1, 21, 78})) << "a 16-bit true word is true";

    // The message window: no frame, all blanked.
    set_window_cursor(WINDOW_FULL, 23, 0);
    // Leaves text where the message window will be, so the blank rows expected below prove that
    // define_window clears the area.
    write_text(WINDOW_FULL, "old text");
    define_window(WINDOW_MESSAGE, ATTR_NORMAL, 23, 0, 24, 79, 0);
    EXPECT_EQ(inner(WINDOW_MESSAGE), (Rect{23, 0, 24, 79}));
    machine::Snapshot s = snap();
    EXPECT_EQ(screen_block::text(s, 23, 0, 2, 80), std::string(80, ' ') + "\n" + std::string(80, ' ') + "\n");
    EXPECT_EQ(screen_block::attributes(s, 23, 0, 2, 80, true), std::string(80, ' ') + "\n" + std::string(80, ' ') + "\n");
}

TEST_F(FramesTest, TitlesAreCentredOrSplitAtABackslash) {
    struct Case {
        const char* name;
        std::string title;
        std::string rows;  // frame rows 1 and 2, columns 0-38
        int last_row;
    };
    const std::string bar = std::string(39, ' ');
    const std::string side = "▌" + std::string(37, ' ') + "▐";
    // The inner width of a window over columns 0 to 38 is 37, so these titles are one below the
    // width and exactly on it.
    const std::string a36(36, 'A'), a37(37, 'A');
    const std::string split38 = "C:\\" + std::string(30, 'D') + "\\EFGH";
    const Case cases[] = {
        {"a root path: an odd spare puts the extra blank on the right", "C:",
         "█" + std::string(17, ' ') + "C:" + std::string(18, ' ') + "█\n" + side + "\n", 19},
        {"an even spare", "ABC", "█" + std::string(17, ' ') + "ABC" + std::string(17, ' ') + "█\n" + side + "\n", 19},
        {"width - 1: no blank on the left, one on the right", a36, "█" + a36 + " █\n" + side + "\n", 19},
        {"exactly the width: no blanks", a37, "█" + a37 + "█\n" + side + "\n", 19},
        {"one wider: split at the last backslash before the edge", split38,
         "█C:\\" + std::string(30, 'D') + "\\   █\n█EFGH" + std::string(33, ' ') + "█\n", 18},
        {"the 45-character path", "C:\\WORK\\PROJECTS\\ACCOUNTS\\LEDGER\\1989\\JANUARY", literal(R"(
█C:\WORK\PROJECTS\ACCOUNTS\LEDGER\    █
█1989\JANUARY                         █
)"),
         18},
    };
    start(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Defining the window again gives each title a new frame and the full list area, whatever
        // the title before it took.
        define_window(WINDOW_LEFT, ATTR_NORMAL, 0, 0, 22, 38);
        // The returned value is the last list row counted from 0: 19 with a one-line title, 18
        // when the second title line takes a row.
        EXPECT_EQ(draw_title(WINDOW_LEFT, c.title.c_str(), ATTR_REVERSE), c.last_row);
        machine::Snapshot s = snap();
        EXPECT_EQ(screen_block::text(s, 1, 0, 2, 39), c.rows);
        EXPECT_EQ(screen_block::attributes(s, 1, 0, 1, 39, true), "n" + std::string(37, 'R') + "n\n");
        // The window record must move with the returned row count, or the list would be drawn over
        // the second title line.
        EXPECT_EQ(window(WINDOW_LEFT).inner_top, c.last_row == 18 ? 3 : 2);
    }
}

TEST_F(FramesTest, OtherFrameRowsLeaveTheListAreaAsTheTitleMadeIt) {
    start(false);
    define_window(WINDOW_LEFT, ATTR_NORMAL, 0, 0, 22, 38);
    const char* long_path = "C:\\WORK\\PROJECTS\\ACCOUNTS\\LEDGER\\1989\\JANUARY";
    EXPECT_EQ(draw_title(WINDOW_LEFT, long_path, ATTR_REVERSE), 18);
    // Row 22 is the status bar. The return value stays 18 although this text fits on one line,
    // because only a title on the title row may change the list area.
    EXPECT_EQ(draw_title(WINDOW_LEFT, "status", ATTR_REVERSE, 22), 18);
    EXPECT_EQ(draw_title(WINDOW_LEFT, "LABEL", ATTR_BRIGHT, 0), 18);
    EXPECT_EQ(window(WINDOW_LEFT).inner_top, 3);
    machine::Snapshot s = snap();
    // Other rows are centred in the same way: "status" leaves 31 cells, 15 on the left and 16 on
    // the right.
    EXPECT_EQ(screen_block::glyphs(s, 22, 0, 39), "█" + std::string(15, ' ') + "status" + std::string(16, ' ') + "█");
    EXPECT_EQ(screen_block::glyphs(s, 0, 0, 39), "█" + std::string(16, ' ') + "LABEL" + std::string(16, ' ') + "█");
    EXPECT_EQ(screen_block::attributes(s, 0, 0, 1, 39, false), "n" + std::string(37, 'b') + "n\n");

    // A short title on the title row gives the list area its row back.
    EXPECT_EQ(draw_title(WINDOW_LEFT, "C:\\WORK", ATTR_REVERSE), 19);
    EXPECT_EQ(window(WINDOW_LEFT).inner_top, 2);
}

}  // namespace
