// The command menu's selection keys and the help flips of a session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/help/help_page.hpp"
#include "support/session.hpp"
#include "program/viewrun/terminal_mode.hpp"
#include "unit/screen_block.hpp"

namespace {

using namespace testing_support;
using screen_block::literal;

const std::string TERMINAL_START(viewrun::TERMINAL_START_SEQUENCE);
const std::string TERMINAL_END(viewrun::TERMINAL_END_SEQUENCE);

// The menu row's attributes with the caption at [col, col + length) selected.
std::string menu_highlight(int col, int length) {
    // One letter per cell, closed by a newline as the attribute blocks are: menu_highlight(12, 4)
    // is 12 times 'n', 4 times 'R' and 64 times 'n'. The length is replaced by itself, so the row
    // stays 80 wide.
    std::string row(80, 'n');
    row.replace(static_cast<size_t>(col), static_cast<size_t>(length), static_cast<size_t>(length), 'R');
    return row + "\n";
}

std::string menu_attributes(const machine::Snapshot& s) { return screen_block::attributes(s, 24, 0, 1, 80, true); }

// The right window's list area showing the help page, as window rows 0 to 19.
std::string help_area() {
    // Window row 0 is blank and the page starts on row 1. The tests compare 20 rows, so the page
    // has to supply the other 19; each line is padded to the window's 37 columns, since the
    // snapshot text has the blanks too.
    std::string out = std::string(37, ' ') + "\n";
    for (const char* line : help::HELP_PAGE) {
        std::string row = line;
        row.resize(37, ' ');
        out += row + "\n";
    }
    return out;
}

// Glyphs and attributes of all 25 rows in one string. The cursor is not part of it, so tests that
// care check it separately.
std::string whole(const machine::Snapshot& s) {
    return screen_block::text(s, 0, 0, 25, 80) + screen_block::attributes(s, 0, 0, 25, 80, true);
}

TEST(Menu, TabBackTabAndSpaceMoveTheSelectionAndWrap) {
    TempTree tree;
    // The blank between two of the <screen> marks is the Space key itself, not a separator.
    SessionResult r = run_session(drive_c(tree.root), "<S-Tab><screen><Tab><screen> <screen><Tab><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 4u);
    struct Step {
        const char* name;
        int col, length;
    };
    // Columns follow from captions set two blanks apart: cLearmarks fills 0 to 9, View starts at
    // 12, Edit at 18, and Quit ends the row at 76 to 79.
    const Step steps[] = {
        {"back-tab on the first item selects Quit", 76, 4},
        {"Tab on the last selects cLearmarks", 0, 10},
        {"Space selects View", 12, 4},
        {"Tab selects Edit", 18, 4},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(steps[i].name);
        EXPECT_EQ(menu_attributes(r.snapshots[i]), menu_highlight(steps[i].col, steps[i].length));
        EXPECT_EQ(r.snapshots[i].cursor_row, 2) << "the cursor stays on the panel";
        EXPECT_EQ(r.snapshots[i].cursor_col, 1);
    }
}

TEST(Menu, AfterAMenuCommandTheFirstItemIsSelectedAgain) {
    TempTree tree;
    // Enter on Copy (the fourth item), Esc at its scope menu; the menu is drawn again afterwards.
    SessionResult r = run_session(drive_c(tree.root), "<Tab><Tab><Tab><screen><Enter><Esc><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    // Copy starts at 24: captions of 10, 4 and 4 characters, each followed by two blanks.
    EXPECT_EQ(menu_attributes(r.snapshots.at(0)), menu_highlight(24, 4));
    EXPECT_EQ(menu_attributes(r.snapshots.at(1)), menu_highlight(0, 10));
    // The highlight alone would not tell which menu is on the row; the caption shows that the
    // command menu is back.
    EXPECT_EQ(screen_block::glyphs(r.snapshots.at(1), 24, 0, 10), "cLearmarks");
}

TEST(Menu, EnterRightAfterStartUpRunsClearmarks) {
    TempTree tree;
    tree.file("A.TXT", "alpha");
    tree.file("B.TXT", "beta");
    // F9 marks A.TXT and leaves the menu selection on its first item.
    SessionResult r = run_session(drive_c(tree.root), "<F9><screen><Enter><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    const machine::Snapshot& marked = r.snapshots.at(0);
    const machine::Snapshot& cleared = r.snapshots.at(1);
    // Without a listing on row 2 the attribute checks below would look at something other than
    // A.TXT.
    ASSERT_NE(screen_block::glyphs(marked, 2, 0, 39).find("TXT"), std::string::npos) << "the listing is drawn";
    // Column 3 is the first character of the entry, right of the pointer column.
    ASSERT_EQ(attr_at(marked, 2, 3), 0x70) << "A.TXT is marked";
    EXPECT_EQ(attr_at(cleared, 2, 3), 0x17) << "cLearmarks took the mark away";
    EXPECT_EQ(menu_attributes(cleared), menu_highlight(0, 10));
}

TEST(Help, AtStartUpF1AndF2BothReplaceTheNoticeAndThenChangeNothing) {
    struct Case {
        const char* name;
        const char* keys;
    };
    // Each script flips three times: the first flip brings the help, then the same key and the
    // other key must both leave it there. That makes four snapshots, one of them from before any
    // flip.
    const Case cases[] = {
        {"F1 first", "<screen><F1><screen><F1><screen><F2><screen>q"},
        {"F2 first", "<screen><F2><screen><F2><screen><F1><screen>q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        tree.file("README.TXT", "x");
        SessionResult r = run_session(drive_c(tree.root, {"--adapter", "colour"}), c.keys);
        ASSERT_EQ(r.status, 0) << r.message;
        ASSERT_EQ(r.snapshots.size(), 4u);
        const machine::Snapshot& before = r.snapshots[0];
        const machine::Snapshot& help = r.snapshots[1];

        // Rows 2 to 21 and columns 42 to 78 are the inside of the right window, whose left edge is
        // column 41.
        EXPECT_EQ(screen_block::text(help, 2, 42, 20, 37), help_area());
        // Row 3 holds the first line of the page, below the blank row: 31 cells in one attribute
        // and 6 in the normal one fill the 37 columns.
        EXPECT_EQ(screen_block::attributes(help, 3, 42, 1, 37, true), std::string(31, 'b') + std::string(6, 'n') + "\n");
        // The titles stay; the left listing stays as it was and stays current.
        EXPECT_EQ(screen_block::text(help, 0, 41, 2, 39), screen_block::text(before, 0, 41, 2, 39));
        EXPECT_EQ(screen_block::text(help, 22, 41, 1, 39), screen_block::text(before, 22, 41, 1, 39));
        EXPECT_EQ(screen_block::text(help, 0, 0, 23, 41), screen_block::text(before, 0, 0, 23, 41));
        EXPECT_EQ(screen_block::attributes(help, 0, 0, 23, 41, true), screen_block::attributes(before, 0, 0, 23, 41, true));
        EXPECT_EQ(help.cursor_row, 2);
        EXPECT_EQ(help.cursor_col, 1);

        for (size_t i = 2; i < 4; ++i) {
            SCOPED_TRACE("a later flip");
            // Compared with the first help screen, not the start, and over the whole screen, so
            // the two bottom rows count here too.
            EXPECT_EQ(whole(r.snapshots[i]), whole(help));
            EXPECT_EQ(r.snapshots[i].cursor_row, 2);
            EXPECT_EQ(r.snapshots[i].cursor_col, 1);
        }
    }
}

TEST(Repaint, RedrawsTheScreenWithHelpWhereTheNoticeWas) {
    TempTree tree;
    tree.file("README.TXT", "x");
    // The first repaint comes while the notice still shows, the second after F1 has already
    // replaced it. Both must end in the same picture, so both are held against the one snapshot
    // from start-up.
    SessionResult r = run_session(drive_c(tree.root, {"--adapter", "colour"}), "<screen><S-F1><screen><F1><S-F10><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    const machine::Snapshot& before = r.snapshots.at(0);
    for (size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i == 1 ? "Shift-F1 at start-up" : "Shift-F10 after F1");
        const machine::Snapshot& after = r.snapshots.at(i);
        EXPECT_EQ(screen_block::text(after, 2, 42, 20, 37), help_area()) << "a right window without a directory";
        EXPECT_EQ(screen_block::text(after, 0, 41, 2, 39), screen_block::text(before, 0, 41, 2, 39));
        EXPECT_EQ(screen_block::text(after, 22, 41, 1, 39), screen_block::text(before, 22, 41, 1, 39));
        EXPECT_EQ(screen_block::text(after, 0, 0, 23, 41), screen_block::text(before, 0, 0, 23, 41));
        EXPECT_EQ(screen_block::attributes(after, 0, 0, 23, 41, true), screen_block::attributes(before, 0, 0, 23, 41, true));
        // The two bottom rows are compared as text only; the selection on the menu row is checked
        // next.
        EXPECT_EQ(screen_block::text(after, 23, 0, 2, 80), screen_block::text(before, 23, 0, 2, 80));
        EXPECT_EQ(menu_attributes(after), menu_highlight(0, 10));
        EXPECT_EQ(after.cursor_row, 2);
        EXPECT_EQ(after.cursor_col, 1);
    }
}

TEST(Repaint, SlashHSendsTheStartSequenceAgain) {
    TempTree tree;
    SessionResult r = run_session(drive_c(tree.root, {"/H"}), "<S-F2>q");
    ASSERT_EQ(r.status, 0) << r.message;
    // One start sequence from start-up, one from Shift-F2, and the end sequence on quitting.
    // Comparing the whole output also rules out anything written between them.
    EXPECT_EQ(r.output, TERMINAL_START + TERMINAL_START + TERMINAL_END);
}


// A path title of two rows moves the list area down a row; the repaint draws the page into the
// list area as the title leaves it, so nothing of the listing is covered or shifted.
TEST(Repaint, ATwoRowPathTitleLeavesTheListingWhereItWas) {
    TempTree tree;
    // As C:\WORK\PROJECTS\ACCOUNTS\LEDGER\1989\JANUARY this takes 45 characters, more than the 39
    // columns of a window, so the title needs its second row.
    const std::string start = "WORK/PROJECTS/ACCOUNTS/LEDGER/1989/JANUARY";
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) tree.file(start + "/" + name, "x");
    host::HostOptions options = drive_c(tree.root);
    options.config.working_dir = (tree.root / start).string();
    // A.TXT is marked before the repaint: marks live in the entries and survive it.
    SessionResult r = run_session(options, "<Down><Down><F9><screen><S-F1><screen><Down><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    const machine::Snapshot& before = r.snapshots.at(0);
    const machine::Snapshot& after = r.snapshots.at(1);
    // With a title of one row the comparisons below would pass without testing the moved list
    // area, so the test stops here if the path ever fits.
    ASSERT_NE(row_text(before, 2).find("1989\\JANUARY"), std::string::npos) << "a title of two rows";
    // Text and attributes of the whole left window must match, so a list drawn even one row too
    // high or too low shows up.
    EXPECT_EQ(screen_block::text(after, 0, 0, 23, 41), screen_block::text(before, 0, 0, 23, 41));
    EXPECT_EQ(screen_block::attributes(after, 0, 0, 23, 41, true), screen_block::attributes(before, 0, 0, 23, 41, true));
    // The pointer and the current entry still agree: Down moves to the next entry below.
    const machine::Snapshot& moved = r.snapshots.at(2);
    // The list starts on row 3 here: ".", ".." and then A.TXT on row 5. F9 marked it and moved the
    // pointer on to B.TXT on row 6, so the last Down leads to C.TXT on row 7.
    EXPECT_EQ(attr_at(after, 5, 3), 0x70) << "A.TXT still marked";
    EXPECT_NE(row_text(moved, 7).find("\u25BA"), std::string::npos) << row_text(moved, 7);
}

}  // namespace
