/*
 * Checks the texts on the message line: a plain message, a message that waits for a key, and a yes
 * or no question. Each test starts with a menu on the bottom row and the cursor parked elsewhere,
 * feeds scripted keys, and then reads the row and the cursor position. A plain message leaves the
 * cursor behind its text, while the two that read a key put it back where it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "program/platform/static_data.hpp"
#include "program/prompts/command_menu.hpp"
#include "program/prompts/messages.hpp"
#include "program/screen/frames.hpp"
#include "program/screen/window.hpp"
#include "support/data_segment_fixture.hpp"
#include "unit/screen_block.hpp"

namespace {

using namespace prompts;
using platform::statics;
using testing_support::DataSegmentFixture;

// The screen and key script for one message. The menu is drawn before the cursor is placed, so
// that row 4, column 2 is the position a call finds and has to restore.
struct MessageLine {
    DataSegmentFixture ds;
    explicit MessageLine(const std::string& keys = "") : ds(keys) {
        statics().colour_display = platform::TRUE_WORD;
        screen::init_windows();
        screen::define_window(screen::WINDOW_MESSAGE, screen::ATTR_NORMAL, 23, 0, 24, 79, 0);
        fill_command_names();
        const uint8_t menu[] = {9, 14, 1, 2, 10, 13, 12, 18, 0};
        show_menu(menu);  // a message replaces the menu
        screen::set_window_cursor(screen::WINDOW_FULL, 4, 2);
        screen::place_cursor(screen::WINDOW_FULL);
    }
    machine::Snapshot snap() { return machine::take_snapshot(ds.m.video, 0); }
    std::string row(int r) { return screen_block::glyphs(snap(), r, 0, 80); }
    int cursor_row() { return ds.m.video.cursor_row; }
    int cursor_col() { return ds.m.video.cursor_col; }
};

// The whole expected row: a blank in column 0, the text, and blanks up to 80. Text beyond 79
// characters is cut here too, so the cases spell out the part that shows.
std::string at_column_one(const std::string& text) {
    std::string row = " " + text;
    row.resize(80, ' ');
    return row;
}

TEST(ShowMessage, WritesFromColumnOneOfTheBottomRowAndLeavesTheCursorAfterIt) {
    MessageLine m;
    show_message("Copying LETTER.TXT");
    EXPECT_EQ(m.row(24), at_column_one("Copying LETTER.TXT"));
    EXPECT_EQ(m.row(23), std::string(80, ' '));
    // The menu's reverse caption has to go along with its text, so both rows are checked for
    // normal attributes.
    EXPECT_EQ(screen_block::attributes(m.snap(), 23, 0, 2, 80, true),
              std::string(80, 'n') + "\n" + std::string(80, 'n') + "\n");
    EXPECT_EQ(m.cursor_row(), 24);
    // The text is 18 characters long and starts at column 1, so the cursor ends at 1 + 18 = 19.
    EXPECT_EQ(m.cursor_col(), 19);
}

TEST(ShowMessage, LongTextsAreCutAtTheScreenEdge) {
    struct Case {
        const char* name;
        int length;
        std::string shown;
    };
    const std::string text80 = std::string(40, 'a') + std::string(40, 'b');
    // Columns 1 to 79 hold 79 characters. Of 80, the last b falls off and must not wrap or scroll
    // the line.
    const Case cases[] = {
        {"78 characters show fully", 78, text80.substr(0, 78)},
        {"80 characters lose the last one", 80, text80.substr(0, 79)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageLine m;
        show_message(text80.substr(0, static_cast<size_t>(c.length)).c_str());
        EXPECT_EQ(m.row(24), at_column_one(c.shown));
    }
}

TEST(MessageAndWait, AddsTheKeyPromptWaitsForOneKeyAndPutsTheCursorBack) {
    MessageLine m("<F1>x");
    message_and_wait("Invalid path");
    EXPECT_EQ(m.row(24), at_column_one("Invalid path  Press any key to continue  "));
    EXPECT_EQ(m.cursor_row(), 4);
    EXPECT_EQ(m.cursor_col(), 2);
    // A function key is one key: both of its bytes were read.
    EXPECT_EQ(screen::read_key(), 'x');
}

TEST(MessageAndWait, TextTooLongForTheLineBufferIsCutNotOverrun) {
    MessageLine m("x");
    const std::string long_text(200, 'L');
    message_and_wait(long_text.c_str());
    // The long text fills all 79 cells, so nothing of the key prompt shows, but the call still
    // waits for its key.
    EXPECT_EQ(m.row(24), " " + std::string(79, 'L'));
}

TEST(AskYesNo, OnlyYAndLowerYMeanYes) {
    struct Case {
        const char* name;
        const char* key;
        bool yes;
    };
    // An extended key arrives as two bytes, and the second may equal the code of a letter: 59 hex
    // is Y. The answer must not be taken from that byte alone.
    const Case cases[] = {
        {"Y", "Y", true},       {"y", "y", true},           {"N", "N", false},
        {"n", "n", false},      {"Enter", "<Enter>", false}, {"Esc", "<Esc>", false},
        {"a function key", "<F1>", false},
        {"an extended key whose scan code is Y's code", "<s59>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageLine m(c.key);
        EXPECT_EQ(ask_yes_no("Continue with the next file? "), c.yes);
        EXPECT_EQ(m.row(24), at_column_one("Continue with the next file? "));
        EXPECT_EQ(m.cursor_row(), 4);
        EXPECT_EQ(m.cursor_col(), 2);
    }
}

}  // namespace
