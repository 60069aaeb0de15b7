// The screen start-up draws, the menu it chooses, and the way out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "program/core/panel.hpp"
#include "program/platform/static_data.hpp"
#include "support/session.hpp"
#include "program/viewrun/terminal_mode.hpp"
#include "unit/screen_block.hpp"

namespace {

using namespace testing_support;
using screen_block::literal;

// The right window at start-up: title bar, notice, maker line on the status bar.
const char* const NOTICE_WINDOW = R"(
                                       
█         Duodir.EXE vs 4.05          █
▌                                     ▐
▌                                     ▐
▌                                     ▐
▌                                     ▐
▌                                     ▐
▌                                     ▐
▌                                     ▐
▌                                     ▐
▌                                     ▐
▌               Duodir                ▐
▌ Free software under the MIT licence ▐
▌    See README.md for the details    ▐
▌                                     ▐
▌                                     ▐
▌                                     ▐
▌                                     ▐
▌                                     ▐
▌                                     ▐
▌       Press <F2> for help           ▐
▌                                     ▐
█ Duodir - free software, MIT licence █
)";

// ' ' blanked area, 'n' normal, 'b' bright, 'R' reverse (with the blue background in colour).
const char* const NOTICE_ATTRIBUTES = R"(
R                                     R
nRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRn
n                                     n
n                                     n
n                                     n
n                                     n
n                                     n
n                                     n
n                                     n
n                                     n
n                                     n
nbbbbbbbbbbbbbbbbbbbbb                n
nbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb n
nbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb    n
n                                     n
n                                     n
n                                     n
n                                     n
n                                     n
n                                     n
nbbbbbbbbbbbbbbbbbbbbbbbbbb           n
n                                     n
nRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRn
)";

// Both rows fill the 80 screen columns exactly, since they are compared with whole rows of cells.
// Here the eleven names take 60 columns and the ten gaps of two take 20.
const std::string FULL_MENU_ROW =
    "cLearmarks  View  Edit  Copy  Delete  Move  Rename  Backup  eXecute  Shell  Quit";
// Edit, eXecute and Shell are left out. The eight names take 44 columns, the seven gaps of five
// take 35, and one trailing space makes 80.
const std::string SHORT_MENU_ROW =
    "cLearmarks     View     Copy     Delete     Move     Rename     Backup     Quit ";
// The title is 39 columns wide: two side blocks around 37 inner cells, where C: leaves 35 spaces,
// 17 before it and 18 after. The string is longer in bytes than in columns, because each block
// glyph takes several bytes.
const std::string ROOT_TITLE = "█" + std::string(17, ' ') + "C:" + std::string(18, ' ') + "█";

const std::string TERMINAL_START(viewrun::TERMINAL_START_SEQUENCE);
const std::string TERMINAL_END(viewrun::TERMINAL_END_SEQUENCE);

// Each row gets its own line end, the last one too, because the multi-row blocks it is compared
// with end that way. Zero times gives an empty string.
std::string repeated(const std::string& row, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += row + "\n";
    return out;
}

// A panel record as the run left it in the program's data segment.
core::Panel panel_after(const SessionResult& r, int w) {
    // The record is reached in two steps: the panels table in the static data holds an offset
    // within the data segment for each slot, and the record lies at that offset. The segment
    // number times 16 gives the byte index of the segment, so 1010h becomes 10100h. Copying with
    // memcpy avoids reading the raw bytes through a pointer of another type. Slot 1 is the left
    // panel.
    const auto& bytes = r.machine.memory.bytes;
    size_t ds = static_cast<size_t>(r.machine.program.data_segment) * 16;
    platform::Word panels[platform::PANEL_SLOTS];
    std::memcpy(panels, &bytes[ds + offsetof(platform::StaticData, panels)], sizeof panels);
    core::Panel p;
    std::memcpy(&p, &bytes[ds + panels[w]], sizeof p);
    return p;
}

// The three runs must show the same characters and differ only in how attributes are judged. The
// colour flag goes to each attribute check, so that reverse is expected with the blue background
// only in the first case. /M on a colour adapter must therefore look the same as a real monochrome
// one.
TEST(StartupScreen, FixedCellsInColourAndMonochrome) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool colour;
    };
    const Case cases[] = {
        {"colour adapter", {"--adapter", "colour"}, true},
        {"/M on a colour adapter", {"--adapter", "colour", "/M"}, false},
        {"monochrome adapter", {"--adapter", "mono"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        // The snapshot is taken before q is read, because leaving the program blanks the screen.
        SessionResult r = run_session(drive_c(tree.root, c.args), "<screen>q");
        ASSERT_EQ(r.status, 0) << r.message;
        ASSERT_EQ(r.snapshots.size(), 1u);
        const machine::Snapshot& s = r.snapshots[0];

        // The right window covers columns 41 to 79 and rows 0 to 22. The left one covers columns 0
        // to 38, which leaves columns 39 and 40 as the gap checked further down.
        EXPECT_EQ(screen_block::text(s, 0, 41, 23, 39), literal(NOTICE_WINDOW));
        EXPECT_EQ(screen_block::attributes(s, 0, 41, 23, 39, c.colour), literal(NOTICE_ATTRIBUTES));

        // The left window: its path title (the root is shown as C:) and its sides.
        EXPECT_EQ(screen_block::glyphs(s, 1, 0, 39), ROOT_TITLE);
        EXPECT_EQ(screen_block::attributes(s, 1, 0, 1, 39, c.colour), "n" + std::string(37, 'R') + "n\n");
        // The sides run over 20 rows, 2 to 21, directly below the single title row. A one-column
        // block comes back as one glyph per line.
        EXPECT_EQ(screen_block::text(s, 2, 0, 20, 1), repeated("▌", 20));
        EXPECT_EQ(screen_block::text(s, 2, 38, 20, 1), repeated("▐", 20));
        EXPECT_EQ(screen_block::attributes(s, 2, 0, 20, 1, c.colour), repeated("n", 20));
        EXPECT_EQ(screen_block::attributes(s, 2, 38, 20, 1, c.colour), repeated("n", 20));

        // Between the windows the screen stays blanked.
        EXPECT_EQ(screen_block::text(s, 0, 39, 23, 2), repeated("  ", 23));
        EXPECT_EQ(screen_block::attributes(s, 0, 39, 23, 2, c.colour), repeated("  ", 23));

        // The message window: an empty row, then the menu with its first item selected.
        EXPECT_EQ(screen_block::text(s, 23, 0, 2, 80), std::string(80, ' ') + "\n" + FULL_MENU_ROW + "\n");
        // The selected item is exactly as wide as its name: cLearmarks has 10 letters, so 10 cells
        // are reversed and the other 70 are normal.
        EXPECT_EQ(screen_block::attributes(s, 23, 0, 2, 80, c.colour),
                  std::string(80, 'n') + "\n" + std::string(10, 'R') + std::string(70, 'n') + "\n");

        // The hardware cursor rests on the left panel's pointer row, column 0.
        EXPECT_EQ(s.cursor_row, 2);
        // Column 0 of the panel is screen column 1, because the window's side takes screen column
        // 0.
        EXPECT_EQ(s.cursor_col, 1);
    }
}

TEST(StartupScreen, ALongStartPathIsSplitOverTwoTitleRows) {
    TempTree tree;
    tree.dir("WORK/PROJECTS/ACCOUNTS/LEDGER/1989/JANUARY");
    host::HostOptions options = drive_c(tree.root);
    // This is a host path below the directory that serves as drive C, which is why the title shows
    // it starting at C:\WORK.
    options.config.working_dir = (tree.root / "WORK/PROJECTS/ACCOUNTS/LEDGER/1989/JANUARY").string();
    SessionResult r = run_session(options, "<screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    // The number of snapshots is not asserted first here, so at() is used: it throws when none was
    // taken, where an index would read past the end.
    const machine::Snapshot& s = r.snapshots.at(0);
    EXPECT_EQ(screen_block::text(s, 1, 0, 2, 39), literal(R"(
█C:\WORK\PROJECTS\ACCOUNTS\LEDGER\    █
█1989\JANUARY                         █
)"));
    EXPECT_EQ(screen_block::glyphs(s, 3, 0, 1), "▌") << "the sides start below the second title row";
    EXPECT_EQ(screen_block::attributes(s, 1, 0, 2, 39, true),
              repeated("n" + std::string(37, 'R') + "n", 2));
    // This value comes from the panel record left in memory after the run, not from the screen.
    EXPECT_EQ(panel_after(r, 1).last_row, 18) << "the list area starts one row lower";
    // With a one-row title the cursor rests on row 2, so the second title row moves it down by
    // one.
    EXPECT_EQ(s.cursor_row, 3);
}

// The first two cases sit on either side of the limit. With a top of 2810h the extra memory is
// 2048 paragraphs, or 32 KB, and the menu is still short; a single paragraph more brings the full
// one.
TEST(StartupScreen, TheMenuIsShortWithoutMemoryForChildPrograms) {
    struct Case {
        const char* name;
        uint32_t memory_paragraphs;
        const std::string& row;
    };
    // DS is at 1010h: extra memory = top - 1010h - 1000h.
    const Case cases[] = {
        {"extra memory of exactly 2048", 0x1010 + 0x1000 + 2048, SHORT_MENU_ROW},
        {"extra memory of 2049", 0x1010 + 0x1000 + 2049, FULL_MENU_ROW},
        {"640 KB", machine::DEFAULT_MEMORY_PARAGRAPHS, FULL_MENU_ROW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        host::HostOptions options = drive_c(tree.root);
        options.config.memory_paragraphs = c.memory_paragraphs;
        SessionResult r = run_session(options, "<screen>q");
        ASSERT_EQ(r.status, 0) << r.message;
        // glyphs gives a single row without a line end, so it can be compared with the menu
        // constants as they are, while attributes ends its row with one.
        EXPECT_EQ(screen_block::glyphs(r.snapshots.at(0), 24, 0, 80), c.row);
        // Both menus begin with the same ten-letter item, so the selection looks alike in every
        // case.
        EXPECT_EQ(screen_block::attributes(r.snapshots.at(0), 24, 0, 1, 10, true), "RRRRRRRRRR\n");
    }
}

TEST(ExitSequence, BlanksTheScreenAndHomesTheCursor) {
    struct Case {
        const char* name;
        const char* keys;
    };
    // The third case relies on the selection starting at the first item: one step back wraps round
    // to Quit, the last one.
    const Case cases[] = {
        {"q", "q"},
        {"Q", "Q"},
        {"Enter on Quit, reached by back-tab", "<S-Tab><Enter>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        SessionResult r = run_session(drive_c(tree.root, {"--adapter", "colour"}), c.keys);
        ASSERT_EQ(r.status, 0) << r.message;
        // The screen is read from the machine as the run left it, since a snapshot could only show
        // it before the exit.
        const machine::VideoState& v = r.machine.video;
        int wrong = 0;
        // Wrong cells are counted and checked once, so a screen that was not blanked gives one
        // failure rather than one for each cell.
        for (const machine::Cell& cell : v.cells)
            if (cell.code != ' ' || cell.attribute != 0x07) ++wrong;
        EXPECT_EQ(wrong, 0) << "cells not blank in 07h";
        EXPECT_EQ(v.cursor_row, 0);
        EXPECT_EQ(v.cursor_col, 0);
        // Without /H nothing may go to the output, the terminal sequences included.
        EXPECT_EQ(r.output, "");
    }
}

TEST(ExitSequence, SlashHSendsTheTerminalSequencesThroughPrintString) {
    TempTree tree;
    SessionResult r = run_session(drive_c(tree.root, {"/H"}), "q");
    ASSERT_EQ(r.status, 0) << r.message;
    // The lengths are pinned so that the comparison below cannot pass with empty or cut-off
    // sequences.
    EXPECT_EQ(TERMINAL_START.size(), 18u);
    EXPECT_EQ(TERMINAL_END.size(), 18u);
    // Equality also rules out any other output between or around the two sequences.
    EXPECT_EQ(r.output, TERMINAL_START + TERMINAL_END);
}

}  // namespace
