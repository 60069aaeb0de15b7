// Two listings at once: the status lines of two panels on one drive, and the help flips over
// a listing on either side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/help/help_page.hpp"
#include "listing_support.hpp"
#include "path_support.hpp"
#include "support/session.hpp"

namespace {

using namespace testing_support;
using namespace paths;
using listing::listed_names;
using listing::pointer_row;
using listing::status_line;

// Disk left is the first geometry number times the last: 2048 * 500 bytes is 1000K on C, and 1024
// * 300 bytes is 300K on D. Both lines are checked after every step, so a change on one side that
// wrongly redraws the other is caught.
TEST(TwoListings, StatusLinesOfPanelsOnOneDriveShareTheDiskLeftFigure) {
    Drives drives;
    // Sizes count whole allocation units: 5000 bytes need three of 2048, which is 6K. With the
    // other file's 2K, SUB comes to 8K.
    drives.tree.file("c/SUB/BIG", std::string(5000, 'b'));
    // The right panel goes to D, then to C:\SUB. Ctrl-End and Up reach BIG, the last entry but
    // one, and F9 marks its 6K. On the left, F9 marks the last entry, 2K. The final F6 moves the
    // right panel back to D. Each <screen> matches one row of the steps table, in order.
    SessionResult r = run_session(drives.options("", {"--geometry", "C=2048,1000,500", "--geometry", "D=1024,1000,300"}),
                                  "<F6>D:\\WORK<Enter><screen><F6>C:\\SUB<Enter><screen><C-End><Up><F9><screen>"
                                  "<Left><C-End><F9><screen><Right><F6>D:\\WORK<Enter><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    struct Step {
        const char* after;
        const char* left;
        const char* right;
    };
    // C's root holds three files of 2K; SUB two of 2K and 6K; D:\WORK one of 1K.
    const Step steps[] = {
        {"the right panel on another drive", "dir. size:    6K     disk left: 1000K",
         "dir. size:    1K     disk left:  300K"},
        {"the right panel on the left's drive", "dir. size:    6K     disk left: 1000K",
         "dir. size:    8K     disk left: 1000K"},
        {"a mark on the right: the left keeps its own figures", "dir. size:    6K     disk left: 1000K",
         "dir. size:    8K        marked:    6K"},
        {"a mark on the left: the right is drawn with its own mark", "dir. size:    6K        marked:    2K",
         "dir. size:    8K        marked:    6K"},
        {"the right on another drive again: the left is left as it was", "dir. size:    6K        marked:    2K",
         "dir. size:    1K     disk left:  300K"},
    };
    // This must stop the test on a mismatch, because the loop indexes the snapshots by step.
    ASSERT_EQ(r.snapshots.size(), std::size(steps));
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].after);
        EXPECT_EQ(status_line(r.snapshots[i], 1), steps[i].left);
        EXPECT_EQ(status_line(r.snapshots[i], 2), steps[i].right);
    }
}

// Esc brings a listing back from under the help page and puts the cursor on the current
// panel's pointer row, in the other window; with no help page showing it changes nothing, the
// menu's selection included.
TEST(TwoListings, HelpOverEitherListingAndEscBringsItBack) {
    // Help counts as shown when 31 cells of screen row 3, starting just inside the panel's left
    // side, equal the first help line.
    auto help_shown = [](const machine::Snapshot& s, int w) {
        return listing::cells(s, 3, listing::panel_left(w) + 1, 31) == help::HELP_PAGE[0];
    };
    Drives drives;
    // Down puts the right pointer on entry 1 before F1 covers the left side. Left and two Downs
    // then put the left pointer on entry 2 before F2 covers the right. The closing Tab and Esc
    // have no help page to remove.
    SessionResult r = run_session(drives.options(), "<F6>C:\\SUB<Enter><Down><F1><screen><Esc><screen>"
                                                    "<Left><Down><Down><F2><screen><Esc><screen>"
                                                    "<Tab><screen><Esc><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    const std::vector<std::string> root = {"OTHER", "SUB", "B.TXT", "MAKEFILE", "OUT", "README"};
    const std::vector<std::string> sub = {".", "..", "DEEP", "F.TXT"};
    struct Step {
        const char* after;
        bool help_left, help_right;
        int cursor_row, cursor_col;  // the current panel's pointer
    };
    // The list starts at screen row 2, so entry 1 on the right gives row 3 and entry 2 on the left
    // gives row 4. The columns are one inside each window: 41 + 1 = 42 and 0 + 1 = 1.
    const Step steps[] = {
        {"F1: help over the left listing, the right current", true, false, 3, 42},
        {"Esc: the left listing back, the cursor on the right's pointer", false, false, 3, 42},
        {"F2 from the left: help over the right listing", false, true, 4, 1},
        {"Esc: the right listing back, the cursor on the left's pointer", false, false, 4, 1},
    };
    // The two extra snapshots, after Tab and after the last Esc, are compared with each other
    // below the loop.
    ASSERT_EQ(r.snapshots.size(), std::size(steps) + 2);
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].after);
        const machine::Snapshot& s = r.snapshots[i];
        EXPECT_EQ(help_shown(s, 1), steps[i].help_left);
        EXPECT_EQ(help_shown(s, 2), steps[i].help_right);
        // A listing can be read only while no help covers it, so each side is checked just in the
        // steps that leave it visible.
        if (!steps[i].help_left) {
            EXPECT_EQ(listed_names(s, 1), root);
            // The left pointer stays on entry 0 until the two Downs that come before the third
            // snapshot.
            EXPECT_EQ(pointer_row(s, 1), i < 2 ? 0 : 2) << "the left entry kept";
        }
        if (!steps[i].help_right) {
            EXPECT_EQ(listed_names(s, 2), sub);
            EXPECT_EQ(pointer_row(s, 2), 1) << "the right entry kept";
        }
        EXPECT_EQ(s.cursor_row, steps[i].cursor_row);
        EXPECT_EQ(s.cursor_col, steps[i].cursor_col);
    }
    // Tab has moved the selection off the first item, so an Esc that reset the menu would show up
    // as a difference in the attributes.
    const machine::Snapshot& tabbed = r.snapshots[std::size(steps)];
    const machine::Snapshot& escaped = r.snapshots[std::size(steps) + 1];
    EXPECT_EQ(escaped.rows, tabbed.rows) << "Esc with no help page showing";
    EXPECT_EQ(escaped.attributes, tabbed.attributes) << "the menu's selection stays on View";
    EXPECT_EQ(escaped.cursor_row, tabbed.cursor_row);
    EXPECT_EQ(escaped.cursor_col, tabbed.cursor_col);
}

}  // namespace
