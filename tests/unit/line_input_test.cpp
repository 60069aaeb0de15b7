// Line input on the message line: what is kept, what restarts the line, what leaves no trace,
// and where the hardware cursor ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "program/platform/static_data.hpp"
#include "program/prompts/line_input.hpp"
#include "program/screen/frames.hpp"
#include "program/screen/window.hpp"
#include "support/data_segment_fixture.hpp"
#include "unit/screen_block.hpp"

namespace {

using testing_support::DataSegmentFixture;

// Room for the answer: 65 characters and the closing zero byte, so the case with 65 kept
// characters fills it exactly.
constexpr int BUFFER_BYTES = 66;
// Eleven characters written from column 1, so typed text starts at column 12, and 65 characters
// leave the cursor at 12 + 65 = 77.
const char* const PROMPT = "New path ? ";

// The scripted keys, the screen and the answer buffer for one call. Each case builds its own, so
// no text, key or cursor position carries over to the next.
struct LineInput {
    DataSegmentFixture ds;
    char* buffer;
    explicit LineInput(const std::string& keys) : ds(keys) {
        platform::statics().colour_display = platform::TRUE_WORD;
        screen::init_windows();
        screen::define_window(screen::WINDOW_MESSAGE, screen::ATTR_NORMAL, 23, 0, 24, 79, 0);
        screen::set_window_cursor(screen::WINDOW_MESSAGE, 0, 5);
        screen::write_text(screen::WINDOW_MESSAGE, "old text");  // the prompt clears it
        // Parks the hardware cursor away from the message line, so the Esc case can tell that it
        // was put back at row 4, column 2.
        screen::set_window_cursor(screen::WINDOW_FULL, 4, 2);
        screen::place_cursor(screen::WINDOW_FULL);
        buffer = ds.buffer(BUFFER_BYTES + 10);
        // The filler makes a stray write visible: the byte at index 66, the first one past the
        // answer's room, must still be '#' after the call.
        std::memset(buffer, '#', BUFFER_BYTES + 10);
    }
    std::string row(const machine::Snapshot& s, int r) { return screen_block::glyphs(s, r, 0, 80); }
};

// Row 24 holding the prompt and text (UTF-8, one glyph a cell) from column 1.
std::string on_line(const std::string& text) {
    std::string row = " " + std::string(PROMPT) + text;
    size_t cells = 0;
    // UTF-8 continuation bytes (10xxxxxx) take no cell. The glyph U+2302 shown for DEL is three
    // bytes but one cell, so padding by byte count would leave the row two spaces short.
    for (unsigned char c : row) cells += (c & 0xC0) != 0x80;
    return row + std::string(80 - cells, ' ');
}

TEST(InputLine, KeptIgnoredAndRestartedInput) {
    const std::string a65(65, 'a');
    struct Case {
        const char* name;
        std::string keys;
        bool result;
        std::string answer;
        std::string shown;  // row 24 when the line ends
        int cursor_row, cursor_col;
    };
    // After Enter the cursor stands at column 12 plus the answer's length. In the overflow case
    // the 66th character, b, is dropped together with the 65 before it, so only xy remains. Esc
    // empties the buffer but leaves abc on the screen.
    const Case cases[] = {
        {"Enter on an empty line", "<Enter>", true, "", on_line(""), 24, 12},
        {"Backspace erases, and does nothing on an empty line", "<BS>ab<BS><BS><BS>c<Enter>", true, "c",
         on_line("c"), 24, 13},
        {"65 characters are all kept", a65 + "<Enter>", true, a65, on_line(a65), 24, 77},
        {"a 66th character starts the line over", a65 + "bxy<Enter>", true, "xy", on_line("xy"), 24, 14},
        {"cursor keys, function keys, Tab, control codes and 128-255 leave no trace",
         "a<Up><Left><F1><S-F3><Tab><S-Tab><x01><x80><xE9><xFF><C-Home>b<Enter>", true, "ab", on_line("ab"), 24, 14},
        {"DEL is a character", "a<x7F><Enter>", true, "a\x7F", on_line("a\u2302"), 24, 14},
        {"Esc empties the answer and puts the cursor back", "abc<Esc>", false, "", on_line("abc"), 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineInput li(c.keys);
        EXPECT_EQ(prompts::input_line(PROMPT, li.buffer), c.result);
        EXPECT_EQ(std::string(li.buffer), c.answer);
        EXPECT_EQ(li.buffer[BUFFER_BYTES], '#') << "nothing written past the 66 bytes";
        EXPECT_EQ(li.ds.m.video.cursor_row, c.cursor_row);
        EXPECT_EQ(li.ds.m.video.cursor_col, c.cursor_col);
        machine::Snapshot s = machine::take_snapshot(li.ds.m.video, 0);
        EXPECT_EQ(li.row(s, 24), c.shown);
        EXPECT_EQ(li.row(s, 23), std::string(80, ' '));
    }
}

TEST(InputLine, TheRestartClearsTheLineAndWritesThePromptAgain) {
    // The 66th z forces the restart, and the snapshot is taken before Esc, because Esc moves the
    // cursor off the line.
    LineInput li(std::string(66, 'z') + "<screen><Esc>");
    EXPECT_FALSE(prompts::input_line(PROMPT, li.buffer));
    ASSERT_EQ(li.ds.snapshots.size(), 1u);
    const machine::Snapshot& s = li.ds.snapshots[0];
    EXPECT_EQ(li.row(s, 24), on_line(""));
    EXPECT_EQ(s.cursor_row, 24);
    EXPECT_EQ(s.cursor_col, 12);
}

}  // namespace
