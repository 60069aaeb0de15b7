/*
 * Runs the window layer, the key reader and the colour detection on the machine that
 * DataSegmentFixture provides, then compares screen cells and the hardware cursor in ds.m.video
 * with expected values. Two coordinate systems meet here: set_window_cursor counts from a window's
 * inner corner, while cell() and row_chars() read absolute screen positions. The window tests
 * share WindowTest, which initialises the windows first. The last two tests build their own
 * fixture, because they need a key script or a choice of adapter.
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
using testing_support::DataSegmentFixture;

// Writes the flag in the static data directly, so one test can go through both modes on the same
// machine.
void set_colour(bool on) { statics().colour_display = on ? platform::TRUE_WORD : platform::FALSE_WORD; }

// ds is a member, so it is built before SetUp runs and init_windows works on the fresh machine of
// that test.
struct WindowTest : ::testing::Test {
    DataSegmentFixture ds;
    void SetUp() override { init_windows(); }
    const machine::Cell& cell(int row, int col) { return ds.m.video.at(row, col); }
    std::string row_chars(int row, int col, int count) {
        std::string s;
        for (int c = col; c < col + count; ++c) s.push_back(static_cast<char>(cell(row, c).code));
        return s;
    }
};

TEST_F(WindowTest, WritesAreCutAtTheRightEdgeWhileTheCursorKeepsCounting) {
    define_window(WINDOW_LEFT, ATTR_NORMAL, 0, 0, 22, 38);
    const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
    set_window_cursor(WINDOW_LEFT, 3, 0);
    write_text(WINDOW_LEFT, forty.c_str());

    // Window row 3, column 0 is screen row 5, column 1. Screen columns 1 to 37 take the first 37
    // of the 40 characters and column 38 is the frame, so the last three are dropped. They still
    // count: the window cursor ends at 40 and the hardware cursor at 1 + 40 = 41.
    EXPECT_EQ(row_chars(5, 1, 37), forty.substr(0, 37));
    EXPECT_EQ(cell(5, 38).code, 222) << "the frame side stays";
    EXPECT_EQ(window(WINDOW_LEFT).cursor_col, 40);
    EXPECT_EQ(window(WINDOW_LEFT).cursor_row, 3);
    EXPECT_EQ(ds.m.video.cursor_row, 5);
    EXPECT_EQ(ds.m.video.cursor_col, 41) << "the hardware cursor follows the window cursor outside";
}

TEST_F(WindowTest, WindowZeroIsTheWholeScreen) {
    const Window& full = window(WINDOW_FULL);
    EXPECT_EQ(full.inner_top, 0);
    EXPECT_EQ(full.inner_left, 0);
    EXPECT_EQ(full.inner_bottom, 24);
    EXPECT_EQ(full.inner_right, 79);
    EXPECT_EQ(full.attribute, ATTR_NORMAL);
    // The last cell of the screen: the character must still be there afterwards, so writing it may
    // not scroll the window.
    set_window_cursor(WINDOW_FULL, 24, 79);
    write_char(WINDOW_FULL, 'Z');
    EXPECT_EQ(cell(24, 79).code, 'Z');
}

TEST_F(WindowTest, ScrollingMovesTheWindowCursorByOneRowWhateverTheCount) {
    struct Case {
        const char* name;
        int lines;
        bool upward;
        int row_after, col_after;
        const char* list_column;  // column 1 of the list rows 2..7 after the scroll
    };
    // The letters A to F start in rows 2 to 7. Three lines up leaves DEF and three blanks; three
    // lines down leaves three blanks and ABC.
    const Case cases[] = {
        {"three lines up", 3, true, 9, 4, "DEF   "},
        {"one line up", 1, true, 9, 4, "BCDEF "},
        {"three lines down", 3, false, 11, 4, "   ABC"},
        {"zero lines blanks and homes the cursor", 0, true, 0, 0, "      "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        define_window(WINDOW_LEFT, ATTR_NORMAL, 0, 0, 8, 38);  // list rows 2-7, status bar 8
        for (int r = 0; r < 6; ++r) {
            set_window_cursor(WINDOW_LEFT, r, 0);
            write_char(WINDOW_LEFT, 'A' + r);
        }
        // Row 10 lies below the six list rows, so the cursor may stand outside the window. From
        // there an upward scroll gives 9 and a downward one 11, for one line as for three.
        set_window_cursor(WINDOW_LEFT, 10, 4);
        scroll_window(WINDOW_LEFT, c.lines, c.upward);
        EXPECT_EQ(window(WINDOW_LEFT).cursor_row.as_signed(), c.row_after);
        EXPECT_EQ(window(WINDOW_LEFT).cursor_col.as_signed(), c.col_after);
        std::string column;
        for (int r = 2; r <= 7; ++r) column.push_back(static_cast<char>(cell(r, 1).code));
        EXPECT_EQ(column, c.list_column);
        // Only the inner rectangle moves: the frame and the status bar stay.
        EXPECT_EQ(cell(8, 1).attribute, 0x70);
        EXPECT_EQ(cell(8, 1).code, ' ');
        EXPECT_EQ(cell(4, 0).code, 221);
    }
}

TEST_F(WindowTest, AttributesInColourAndMonochrome) {
    struct Case {
        const char* name;
        bool colour;
        uint8_t written_default, bright, reverse, no_extra, blanked, scrolled, cleared;
    };
    // The two modes differ by bit 0x10: 0x07 becomes 0x17, 0x0F becomes 0x1F and 0x00 becomes
    // 0x10. Reverse, 0x70, already contains that bit and reads the same in both. clear_screen
    // leaves 0x07 in either mode.
    const Case cases[] = {
        {"colour adds the blue background", true, 0x17, 0x1F, 0x70, 0x07, 0x10, 0x17, 0x07},
        {"monochrome uses attributes unchanged", false, 0x07, 0x0F, 0x70, 0x07, 0x00, 0x07, 0x07},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_colour(c.colour);
        // Gives row 22 the blanked attribute, so that the check after the scroll can tell whether
        // the row above the message window was touched.
        blank_window(WINDOW_FULL);
        // With a last argument of 0 the inner area starts at the outer corner itself. No cursor is
        // set before the first write, so define_window must also home it, in the second round too.
        define_window(WINDOW_MESSAGE, ATTR_NORMAL, 23, 0, 24, 79, 0);
        EXPECT_EQ(cell(23, 5).attribute, c.blanked);
        write_char(WINDOW_MESSAGE, 'a');
        write_char(WINDOW_MESSAGE, 'b', ATTR_BRIGHT);
        write_char(WINDOW_MESSAGE, 'c', ATTR_REVERSE);
        // An explicit fourth argument of 0 replaces the default extra bits, so the attribute stays
        // 0x07 even in colour.
        write_char(WINDOW_MESSAGE, 'd', ATTR_NORMAL, 0);
        EXPECT_EQ(cell(23, 0).attribute, c.written_default);
        EXPECT_EQ(cell(23, 1).attribute, c.bright);
        EXPECT_EQ(cell(23, 2).attribute, c.reverse);
        EXPECT_EQ(cell(23, 3).attribute, c.no_extra);
        scroll_up(WINDOW_MESSAGE);
        // The row that scrolls in gets the attribute of written text, 0x17 in colour, not the 0x10
        // of a blanked window.
        EXPECT_EQ(cell(24, 0).attribute, c.scrolled);
        EXPECT_EQ(cell(22, 0).attribute, c.blanked) << "outside window 3";
        clear_screen();
        EXPECT_EQ(cell(0, 0).attribute, c.cleared);
        EXPECT_EQ(cell(24, 79).attribute, c.cleared);
    }
}

TEST_F(WindowTest, ClearScreenLeavesWindowCursorsAlone) {
    set_window_cursor(WINDOW_FULL, 7, 9);
    clear_screen();
    EXPECT_EQ(window(WINDOW_FULL).cursor_row, 7);
    EXPECT_EQ(window(WINDOW_FULL).cursor_col, 9);
}

TEST_F(WindowTest, BackSpaceErasesTheCharacterBeforeTheCursor) {
    define_window(WINDOW_MESSAGE, ATTR_NORMAL, 23, 0, 24, 79, 0);
    set_window_cursor(WINDOW_MESSAGE, 1, 1);
    write_text(WINDOW_MESSAGE, "AB");
    // After "AB" from column 1 the cursor is at column 3; back_space moves it to 2 and blanks the
    // B there.
    back_space(WINDOW_MESSAGE);
    EXPECT_EQ(row_chars(24, 1, 2), "A ");
    EXPECT_EQ(window(WINDOW_MESSAGE).cursor_col, 2);
    EXPECT_EQ(ds.m.video.cursor_col, 2);
    EXPECT_EQ(ds.m.video.cursor_row, 24);
}

TEST_F(WindowTest, OneSavedCursorSlot) {
    set_window_cursor(WINDOW_FULL, 5, 6);
    place_cursor(WINDOW_FULL);
    save_cursor();
    set_window_cursor(WINDOW_FULL, 10, 11);
    place_cursor(WINDOW_FULL);
    save_cursor();  // saves do not nest: this one replaces the first
    set_window_cursor(WINDOW_FULL, 0, 0);
    place_cursor(WINDOW_FULL);
    restore_cursor();
    EXPECT_EQ(ds.m.video.cursor_row, 10);
    EXPECT_EQ(ds.m.video.cursor_col, 11);
    // Restoring does not use up the saved position: a second restore gives row 10 again.
    restore_cursor();
    EXPECT_EQ(ds.m.video.cursor_row, 10);
}

TEST(ReadKey, CharacterCodesAndExtendedKeys) {
    DataSegmentFixture ds("a<Enter><Esc><Tab><S-Tab><xD7><F1><F10><S-F1><S-F10><Up><C-Home><C-End><x00>y");
    struct Case {
        const char* name;
        int code;
    };
    // Extended keys read as their scan code plus 200: F1 is 59 + 200 = 259, back-tab 15 + 200 =
    // 215. The plain character 0xD7 is also 215, so callers can't tell it from back-tab. A zero
    // character gives 200 and doesn't swallow the y after it.
    const Case expected[] = {
        {"a letter", 'a'},         {"Enter", 13},          {"Esc", 27},           {"Tab", 9},
        {"back-tab", 215},         {"Alt-keypad 215 is back-tab", 215},           {"F1", 259},
        {"F10", 268},              {"Shift-F1", 284},      {"Shift-F10", 293},    {"Up", 272},
        {"Ctrl-Home", 319},        {"Ctrl-End", 317},
        {"code 0 from the keypad reads as an extended key", 200}, {"the next key", 'y'},
    };
    for (const Case& c : expected) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_key(), c.code);
    }
}

TEST(DetectColour, FollowsTheEquipmentWord) {
    for (auto [adapter, colour] : {std::pair{machine::Adapter::Colour, true}, std::pair{machine::Adapter::Mono, false}}) {
        // The adapter must be chosen before the fixture is built from the configuration. ds lives
        // inside the loop, so the first machine is gone before the second starts.
        machine::MachineConfig config = DataSegmentFixture::default_config();
        config.adapter = adapter;
        DataSegmentFixture ds("", config);
        EXPECT_EQ(detect_colour(), colour);
    }
}

}  // namespace
