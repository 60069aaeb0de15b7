/*
 * Checks which of list, help and notice each of the two panels shows after a help key or a
 * repaint, and which panel is then current. Each test builds a Panels, which sets up the data
 * segment, windows and panel records, then sets the contents and the current panel, calls one
 * function of the help code, and reads back both the records and a snapshot of the screen. The
 * records and the screen are checked separately because setting a panel's content draws nothing.
 * The tables write the contents as the letters L, H and N.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "program/core/panel.hpp"
#include "program/dirmodel/dir_entry.hpp"
#include "program/help/help_page.hpp"
#include "program/panels/panel_info.hpp"
#include "program/platform/memory_pool.hpp"
#include "program/platform/static_data.hpp"
#include "program/platform/strings.hpp"
#include "program/screen/frames.hpp"
#include "program/screen/window.hpp"
#include "support/data_segment_fixture.hpp"
#include "unit/screen_block.hpp"
#include "program/viewrun/terminal_mode.hpp"

namespace {

using namespace core;
using platform::statics;
using testing_support::DataSegmentFixture;

constexpr char L = 'L', H = 'H', N = 'N';

// Whatever is neither L nor H becomes the notice, and letter_of turns any other content value into
// N in the same way.
uint16_t content_of(char c) { return c == L ? CONTENT_LIST : c == H ? CONTENT_HELP : CONTENT_NOTICE; }
char letter_of(uint16_t content) { return content == CONTENT_LIST ? L : content == CONTENT_HELP ? H : N; }

// Two panels as start-up leaves them, each with or without a listing (an empty directory).
struct Panels {
    // Built before the constructor body runs, which writes to statics() and allocates from the
    // pool at once.
    DataSegmentFixture ds;
    Panels() {
        std::strcpy(statics().title_buffer, "Duodir.EXE vs 4.05");
        statics().title_text = platform::static_near(statics().title_buffer);
        screen::init_windows();
        for (int w = 1; w <= 4; ++w) statics().panels[w] = platform::pool_alloc(PANEL_REQUEST);
        for (int w = 1; w <= 2; ++w) {
            panel(w).drive_info = platform::pool_alloc(panels::DISK_INFO_BYTES);
            // No drive yet; give_listing puts the letter in. A panel counts as having a listing
            // when its entries are not 0.
            panel(w).drive = 0xFFFF;
            panel(w).current = 1;
            panel(w).last_row = 19;
        }
        redefine();
    }
    void redefine() {
        // Each panel window is 39 columns wide, 0 to 38 and 41 to 79. Less a frame column on each
        // side that leaves 37 for text, the width used throughout the checks below.
        screen::define_window(screen::WINDOW_LEFT, screen::ATTR_NORMAL, 0, 0, 22, 38);
        screen::define_window(screen::WINDOW_RIGHT, screen::ATTR_NORMAL, 0, 41, 22, 79);
        screen::define_window(screen::WINDOW_MESSAGE, screen::ATTR_NORMAL, 23, 0, 24, 79, 0);
    }
    // Gives panel w an empty listing of the root of C, its pointer on row 3 at entry 5.
    void give_listing(int w) {
        Panel& p = panel(w);
        p.entries = platform::pool_alloc(dirmodel::ENTRY_LIST_BYTES);
        // Two zero slots make the list empty, while its entries pointer is set. That is enough for
        // the panel to count as one with a listing.
        dirmodel::slot(p.entries, 1) = 0;
        dirmodel::slot(p.entries, 2) = 0;
        p.path = platform::pool_alloc(PATH_BUFFER_SIZE);
        platform::string_copy_range(panel_path(p), "C:\\");
        p.drive = 'C';
        // Entry 5 and row 3 differ from the start-up entry 1, so a flip that reset the panel's
        // position would show.
        p.current = 5;
        p.pointer_row = 3;
    }
    machine::Snapshot snap() { return machine::take_snapshot(ds.m.video, 0); }
    // Whether window w shows the first help line on its window row 1.
    bool help_shown(int w) {
        int left = w == 1 ? 1 : 42;
        // The window's rows begin at screen row 2, so its row 1 is screen row 3. Only 31 cells are
        // compared, the length of the first help line.
        return screen_block::glyphs(snap(), 3, left, 31) == help::HELP_PAGE[0];
    }
};

TEST(ShowHelp, TheHelpPageFillsTheWindowBelowABlankRow) {
    Panels p;
    p.give_listing(1);
    panel(2).content = CONTENT_NOTICE;
    set_current_panel(1);
    // The notice is drawn first so that the help page has to clear what was there. Help is then
    // asked for on window 1 but appears in window 2, as panel 1 has the only listing.
    help::show_notice();
    help::show_help(1);
    machine::Snapshot s = p.snap();
    // Twenty rows of 37 cells: one blank row and the nineteen help lines.
    EXPECT_EQ(screen_block::text(s, 2, 42, 20, 37), screen_block::literal(R"(
                                     
 F1   Help/Dir flip left window      
 F2   Help/Dir flip right window     
 F3   Display sub directory on left  
 F4   Display sub directory on right 
 F5   Prompt for new path for left   
 F6   Prompt for new path for right  
 F7   Sort current window by name    
 F8   Sort current window by ext     
 F9   Mark/Unmark current entry      
 F10  Make a new directory           
           Shift Commands            
SF3   Hide          SF4  Unhide      
SF5   Protect       SF6  Unprotect   
SF7   Sort by size  SF8  Sort by date
 Use cursor keys to move the cursor  
 Cursor left/right switch windows    
 Use tab back-tab or space to select 
   the desired command.              
 <CR> Execute selected command       
)"));
    // Help text is bright; the rest of the inner rectangle was blanked in the window attribute.
    std::string attrs = screen_block::attributes(s, 2, 42, 20, 37, false);
    // Each row of the dump is 37 letters and a newline, so the second row starts at 38. There the
    // 31 characters of the first help line are bright and the 6 cells after it are normal.
    EXPECT_EQ(attrs.substr(0, 38), std::string(37, 'n') + "\n");
    EXPECT_EQ(attrs.substr(38, 38), std::string(31, 'b') + std::string(6, 'n') + "\n");
}

// With two listings, F1 on the left window turns it to help and moves the current panel to the
// right, since the current panel must show a listing. F2 after that brings the left listing back,
// makes it current and puts help on the right. With one listing, either key can only put help
// beside it.
TEST(ShowHelp, TheFlipKeepsOneListingInViewAndTheCurrentPanelOnAListing) {
    struct Case {
        const char* name;
        char left, right;            // content before
        bool left_list, right_list;  // which panels have entries
        int current, key_window;
        char left_after, right_after;
        int current_after;
        int help_drawn_in;  // 0: no help page drawn by this flip
    };
    const Case cases[] = {
        {"start-up, F1: help replaces the notice", L, N, true, false, 1, 1, L, H, 1, 2},
        {"start-up, F2: the same", L, N, true, false, 1, 2, L, H, 1, 2},
        {"F1 with help and no listing on the right changes nothing", L, H, true, false, 1, 1, L, H, 1, 0},
        {"F2 likewise", L, H, true, false, 1, 2, L, H, 1, 0},
        {"two listings, F1: help on the left, right current", L, L, true, true, 1, 1, H, L, 2, 1},
        {"F1 again: left listing back, right stays current", H, L, true, true, 2, 1, L, L, 2, 0},
        {"left help, right current, F2: left back and current, help right", H, L, true, true, 2, 2, L, H, 1, 2},
        {"two listings, F2 from the left: help right, left stays current", L, L, true, true, 1, 2, L, H, 1, 2},
        {"right help over a listing, F2: listing back", L, H, true, true, 1, 2, L, L, 1, 0},
        {"right help over a listing, F1: right back and current, help left", L, H, true, true, 1, 1, H, L, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panels p;
        if (c.left_list) p.give_listing(1);
        if (c.right_list) p.give_listing(2);
        // Only the records are set, nothing is drawn. So a case that starts and ends with H on the
        // right can still expect no help page on the screen, which proves that the key did not
        // redraw it.
        panel(1).content = content_of(c.left);
        panel(2).content = content_of(c.right);
        set_current_panel(c.current);

        help::show_help(c.key_window);

        EXPECT_EQ(letter_of(panel(1).content), c.left_after);
        EXPECT_EQ(letter_of(panel(2).content), c.right_after);
        EXPECT_EQ(current_panel(), c.current_after);
        // Compared as equalities, so the page must be in the expected window and absent from the
        // other; 0 makes both false.
        EXPECT_EQ(p.help_shown(1), c.help_drawn_in == 1);
        EXPECT_EQ(p.help_shown(2), c.help_drawn_in == 2);
        for (int w : {1, 2}) {
            // A panel without a listing never got entry 5 and row 3, so there is nothing to keep.
            if (panel(w).entries == 0) continue;
            EXPECT_EQ(panel(w).current, 5) << "panel " << w << " keeps its entry";
            EXPECT_EQ(panel(w).pointer_row, 3) << "panel " << w << " keeps its row";
        }
    }
}

TEST(Repaint, DrawsEachWindowFromItsPanelRecord) {
    struct Case {
        const char* name;
        char left, right;
        bool right_list;
        int current;
        char left_after, right_after;
        bool notice_right, help_right;
    };
    const Case cases[] = {
        {"a right window without a directory shows help, not the notice", L, N, false, 1, L, H, false, true},
        {"its help page stays", L, H, false, 1, L, H, false, true},
        {"the notice over a directory is drawn again", L, N, true, 2, L, N, true, false},
        {"help over a listing gives way to the listing", H, H, true, 2, L, L, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panels p;
        p.give_listing(1);
        if (c.right_list) p.give_listing(2);
        panel(1).content = content_of(c.left);
        panel(2).content = content_of(c.right);
        // A wrong value on purpose: the repaint has to put 19 back for both panels.
        panel(1).last_row = 7;
        panel(2).last_row = 7;
        set_current_panel(c.current);

        help::repaint_screen();

        EXPECT_EQ(letter_of(panel(1).content), c.left_after);
        EXPECT_EQ(letter_of(panel(2).content), c.right_after);
        EXPECT_EQ(current_panel(), c.current) << "the current panel is put back";
        EXPECT_EQ(panel(1).last_row, 19);
        EXPECT_EQ(panel(2).last_row, 19);
        machine::Snapshot s = p.snap();
        // The drive name is centred in the 37 inner cells: 17 spaces, 2 characters and 18 spaces,
        // with a frame cell at each end.
        EXPECT_EQ(screen_block::glyphs(s, 1, 0, 39), "█" + std::string(17, ' ') + "C:" + std::string(18, ' ') + "█");
        std::string right_title = screen_block::glyphs(s, 1, 41, 39);
        // The program's title and the maker line belong to a right window that shows help or the
        // notice. c.right is the content before the repaint: help over a listing gives way to it
        // and loses both, while the notice stays and keeps them.
        EXPECT_EQ(right_title.find("Duodir.EXE vs 4.05") != std::string::npos, !c.right_list || c.right == N);
        EXPECT_EQ(screen_block::glyphs(s, 22, 42, 37).find(help::MAKER_LINE) != std::string::npos,
                  !c.right_list || c.right == N);
        // The name is padded to the full 37 cells, so leftovers beside it would fail the
        // comparison too.
        EXPECT_EQ(screen_block::glyphs(s, 11, 42, 37) == std::string(help::NOTICE_NAME) + std::string(37 - std::strlen(help::NOTICE_NAME), ' '),
                  c.notice_right);
        EXPECT_EQ(p.help_shown(2), c.help_right);
        // Holds for the case that starts with help on the left as well, since the left panel has a
        // listing in every case.
        EXPECT_FALSE(p.help_shown(1));
        EXPECT_TRUE(p.ds.output.empty()) << "no terminal sequence without /H";
    }
}

TEST(Repaint, SendsTheTerminalStartSequenceWithSlashH) {
    Panels p;
    p.give_listing(1);
    panel(2).content = CONTENT_NOTICE;
    set_current_panel(1);
    statics().hp_terminal = platform::TRUE_WORD;
    help::repaint_screen();
    EXPECT_EQ(p.ds.output, viewrun::TERMINAL_START_SEQUENCE);
    // Cleared so that the next check sees only what the rebuild sends. The terminal switch is
    // still on, so the empty output is due to rebuild_screen itself.
    p.ds.output.clear();
    help::rebuild_screen();
    EXPECT_EQ(p.ds.output, "") << "the rebuild alone sends nothing";
}

// 37 is the text width inside a panel's frame; a longer line would not fit between the frame
// columns.
TEST(Notice, TextsFitThePanelWidth) {
    for (const char* line : {help::NOTICE_NAME, help::NOTICE_LINES[0], help::NOTICE_LINES[1], help::NOTICE_HINT,
                             help::MAKER_LINE}) {
        SCOPED_TRACE(line);
        EXPECT_LE(std::strlen(line), 37u);
    }
    for (const char* line : help::HELP_PAGE) EXPECT_LE(std::strlen(line), 37u) << line;
}

}  // namespace
