/*
 * Checks the command menu on the bottom screen row: where its captions stand, which one is
 * highlighted, and how keys move the selection. A menu is a list of command numbers closed by 0.
 * Showing it fills the shared static data with the items, their columns and the text line, draws
 * the row and selects the first item; key moves and highlighting then work on that stored state.
 * The tests read both the static data and a snapshot of the screen, so a menu has to be shown
 * before its expected highlight can be worked out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/platform/static_data.hpp"
#include "program/prompts/command_menu.hpp"
#include "program/screen/frames.hpp"
#include "program/screen/key_codes.hpp"
#include "program/screen/window.hpp"
#include "support/data_segment_fixture.hpp"
#include "unit/screen_block.hpp"

namespace {

using namespace prompts;
using platform::statics;
using testing_support::DataSegmentFixture;

// Command numbers in the order of the captions on the row. The closing 0 is no item: eleven
// captions here and eight in the short menu, which leaves out 16, 17 and 15.
const std::vector<uint8_t> FULL_MENU = {9, 14, 16, 1, 2, 10, 13, 12, 17, 15, 18, 0};
const std::vector<uint8_t> SHORT_MENU = {9, 14, 1, 2, 10, 13, 12, 18, 0};

// GoogleTest builds this anew for each test, but not for each case in a table, so the cases of one
// test draw over each other's menus.
struct MenuTest : ::testing::Test {
    DataSegmentFixture ds;
    void SetUp() override {
        statics().colour_display = platform::TRUE_WORD;
        screen::init_windows();
        screen::define_window(screen::WINDOW_MESSAGE, screen::ATTR_NORMAL, 23, 0, 24, 79, 0);
        // The captions have to be filled in before a test shows a menu or asks for a command's
        // name.
        fill_command_names();
    }
    machine::Snapshot snap() { return machine::take_snapshot(ds.m.video, 0); }
    // The menu row's attributes: 'R' under the selected caption, 'n' elsewhere.
    std::string expected_highlight(const std::vector<uint8_t>& list, int selected) {
        // Takes the caption's column from the static data that show_menu filled, so it is right
        // only for the menu shown last. The layout test checks those columns against fixed
        // numbers.
        std::string row(80, 'n');
        std::string caption = command_name(list[static_cast<size_t>(selected)]);
        int col = statics().menu_columns[selected].as_signed();
        for (size_t i = 0; i < caption.size(); ++i) row[static_cast<size_t>(col) + i] = 'R';
        return row + "\n";
    }
};

TEST_F(MenuTest, LayoutsSpreadTheCaptionsOverTheRow) {
    struct Case {
        const char* name;
        std::vector<uint8_t> list;
        std::vector<int> columns;
        int line_length;
    };
    const Case cases[] = {
        {"main menu, full", FULL_MENU, {0, 12, 18, 24, 30, 38, 44, 52, 60, 69, 76}, 82},
        {"main menu, short", SHORT_MENU, {0, 15, 24, 33, 44, 53, 64, 75}, 84},
        {"dump choice", {20, 19, 0}, {0, 23}, 45},
        {"scope choice of three", {3, 4, 21, 0}, {0, 28, 55}, 72},
        {"scope choice of two", {4, 21, 0}, {0, 27}, 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show_menu(c.list.data());
        // Starts from blanks, so a caption left over from the longer menu of the case before would
        // show up as a difference.
        std::string row(80, ' ');
        for (size_t i = 0; i < c.columns.size(); ++i) {
            EXPECT_EQ(statics().menu_columns[i].as_signed(), c.columns[i]) << "item " << i;
            std::string caption = command_name(c.list[i]);
            row.replace(static_cast<size_t>(c.columns[i]), caption.size(), caption);
        }
        EXPECT_EQ(static_cast<int>(std::string(statics().menu_line).size()), c.line_length);
        machine::Snapshot s = snap();
        EXPECT_EQ(screen_block::glyphs(s, 24, 0, 80), row);
        // The stored line can be longer than the 80 columns, and the extra spaces must not disturb
        // the row above.
        EXPECT_EQ(screen_block::glyphs(s, 23, 0, 80), std::string(80, ' '));
        EXPECT_EQ(screen_block::attributes(s, 24, 0, 1, 80, true), expected_highlight(c.list, 0));
        EXPECT_EQ(menu_selection(), 0);
        // The stored items also end with a 0 byte and can be read as a C string. The expected side
        // drops the list's own 0 to match.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(statics().menu_items)),
                  std::string(c.list.begin(), c.list.end() - 1));
    }
}

TEST_F(MenuTest, TheFullMenuRowEndsWithQuitAtTheLastColumns) {
    show_menu(FULL_MENU.data());
    machine::Snapshot s = snap();
    EXPECT_EQ(screen_block::literal(R"(
cLearmarks  View  Edit  Copy  Delete  Move  Rename  Backup  eXecute  Shell  Quit
)"),
              screen_block::text(s, 24, 0, 1, 80));
}

TEST_F(MenuTest, SelectionMovesAndWrapsAtBothEnds) {
    using namespace screen;
    struct Case {
        const char* name;
        std::vector<int> keys;
        int selected;
    };
    // Eleven items are numbered 0 to 10, so back-tab from 0 gives 10 and eleven Tabs come round to
    // 0.
    const Case cases[] = {
        {"Tab selects the next item", {KEY_TAB}, 1},
        {"Space acts like Tab", {KEY_SPACE, KEY_SPACE}, 2},
        {"back-tab on the first selects the last", {KEY_BACK_TAB}, 10},
        {"Tab on the last selects the first", std::vector<int>(11, KEY_TAB), 0},
        {"back-tab after Tab goes back", {KEY_TAB, KEY_TAB, KEY_BACK_TAB}, 1},
        {"another key does not move", {KEY_TAB, 'x', KEY_ENTER}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Showing the menu again puts the selection back to 0. Without that, the second case would
        // start from item 1 and end at 3.
        show_menu(FULL_MENU.data());
        for (int key : c.keys) move_menu_selection(key);
        EXPECT_EQ(menu_selection(), c.selected);
        EXPECT_EQ(screen_block::attributes(snap(), 24, 0, 1, 80, true), expected_highlight(FULL_MENU, c.selected));
    }
}

TEST_F(MenuTest, HighlightMarksAndUnmarksTheSelectedCaption) {
    show_menu(SHORT_MENU.data());
    move_menu_selection(screen::KEY_TAB);
    // Repaints only the selected caption and does not change the selection, so the second call
    // finds the same item 1 to mark again.
    highlight_item(screen::ATTR_NORMAL);
    EXPECT_EQ(screen_block::attributes(snap(), 24, 0, 1, 80, true), std::string(80, 'n') + "\n");
    highlight_item(screen::ATTR_REVERSE);
    EXPECT_EQ(screen_block::attributes(snap(), 24, 0, 1, 80, true), expected_highlight(SHORT_MENU, 1));
}

TEST_F(MenuTest, TheHardwareCursorStaysWhereItWas) {
    // Puts the cursor in a spot the menu doesn't draw on, so any move made while drawing or
    // highlighting would show.
    screen::set_window_cursor(screen::WINDOW_FULL, 5, 7);
    screen::place_cursor(screen::WINDOW_FULL);
    show_menu(FULL_MENU.data());
    move_menu_selection(screen::KEY_BACK_TAB);
    EXPECT_EQ(ds.m.video.cursor_row, 5);
    EXPECT_EQ(ds.m.video.cursor_col, 7);
}

TEST_F(MenuTest, ANewMenuReplacesTheOldOneAndSelectsItsFirstItem) {
    show_menu(FULL_MENU.data());
    move_menu_selection(screen::KEY_BACK_TAB);
    const std::vector<uint8_t> scope = {3, 4, 21, 0};
    show_menu(scope.data());
    EXPECT_EQ(menu_selection(), 0);
    std::string row = screen_block::glyphs(snap(), 24, 0, 80);
    EXPECT_EQ(row.find("Quit"), std::string::npos);
    move_menu_selection(screen::KEY_BACK_TAB);
    // A count kept from the old menu would wrap to item 10 here.
    EXPECT_EQ(menu_selection(), 2) << "wraps over the three items of the new menu";
}

}  // namespace
