/*
 * Builds small entry lists, draws them into the current panel and checks where the selection ends
 * up after paging, moving, marking and freeing. The tests put a list in the panel record, call
 * draw_page to set the starting page, then act and compare. The view function is the common check:
 * it reads the panel's numbers, confirms that the whole list area agrees with them, and hands them
 * back for comparison with the expected values. Because draw_page sets both the screen and the
 * record, it has to come before move_selection or toggle_mark.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dir_entries_fixture.hpp"
#include "program/panels/selection.hpp"
#include "program/screen/key_codes.hpp"

namespace {

using namespace testing_support;
using namespace screen;
using platform::Near;

constexpr int LIST_TOP = 2;  // screen row of list row 0 in window 1
constexpr int POINTER_COL = 2;
constexpr int NAME_COL = 3;

// Entries named E1, E2, ... so a row tells its slot.
std::vector<EntryFields> numbered(int n) {
    std::vector<EntryFields> out;
    // Names start at 1 because entry numbers do, so the name on a row can be compared directly
    // with the slot number worked out for it.
    for (int i = 1; i <= n; ++i) out.push_back({"E" + std::to_string(i), "", 100});
    return out;
}

// The three numbers are tied together by current = top + row, so an expected value such as {30, 5,
// 25} must satisfy 30 = 25 + 5.
struct View {
    int current, row, top;
    friend bool operator==(const View&, const View&) = default;
};
void PrintTo(const View& v, std::ostream* os) { *os << "{current " << v.current << ", row " << v.row << ", top " << v.top << "}"; }

// The panel's state, checked against the screen: one pointer on pointer_row, and each list row
// showing slot top + r where top = current - pointer_row.
View view(const PanelFixture& ds, int entries) {
    const core::Panel& p = core::current();
    // The top slot is derived here, not read from the panel. With current 30 and pointer_row 5 it
    // is 25, and the loop below then demands E25 on row 0; a panel record that disagrees with the
    // drawn page fails there.
    View v{p.current.as_signed(), p.pointer_row.as_signed(), p.current.as_signed() - p.pointer_row.as_signed()};
    // last_row is the index of the last list row, so the loop includes it: a value of 19 means 20
    // rows.
    for (int r = 0; r <= p.last_row.as_signed(); ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        // Every other row must hold a blank in this column, so a pointer left behind on the row it
        // moved from is caught too.
        EXPECT_EQ(ds.screen_text(LIST_TOP + r, POINTER_COL, POINTER_COL), r == v.row ? "\x10" : " ");
        int shown = v.top + r;
        std::string name = ds.screen_text(LIST_TOP + r, NAME_COL, NAME_COL + 8);
        // The name field read is 9 cells wide. The shortest name, such as E7, plus 8 blanks is 10
        // characters, so the cut to 9 always has enough to work on. Rows past the last entry must
        // be blank, which catches names left over from a longer page.
        EXPECT_EQ(name, shown <= entries ? (std::string("E") + std::to_string(shown) + "        ").substr(0, 9)
                                         : std::string(9, ' '));
    }
    EXPECT_EQ(ds.m.video.cursor_row, LIST_TOP + v.row) << "hardware cursor on the pointer row";
    EXPECT_EQ(ds.m.video.cursor_col, 1);
    return v;
}

TEST(DrawPage, PutsTheEntryOnTheRowUnlessTheTopWouldBeBeforeEntryOne) {
    struct Case {
        const char* name;
        int index, row;
        View expected;
    };
    // The third case shows the limit: entry 3 on row 5 would need top 3 - 5 = -2, so the top is
    // held at 1 and the entry lands on row 3 - 1 = 2. In the fourth, rows 0 to 5 show entries 45
    // to 50 and the remaining rows stay blank.
    const Case cases[] = {
        {"first entry at the top", 1, 0, {1, 0, 1}},
        {"entry 30 at row 5", 30, 5, {30, 5, 25}},
        {"entry 3 asked for row 5 lands on row 2", 3, 5, {3, 2, 1}},
        {"entry 45 at the top: a short page", 45, 0, {45, 0, 45}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelFixture ds;
        Near list = make_list(numbered(50));
        core::current().entries = list;
        panels::draw_page(list, c.index, c.row);
        EXPECT_EQ(view(ds, 50), c.expected);
        EXPECT_EQ(ds.screen_attr(LIST_TOP + c.expected.row, POINTER_COL), ATTR_BRIGHT);
    }
}

TEST(MoveSelection, EightKeysOnAListLongerThanAPage) {
    struct Case {
        const char* name;
        // These two fix the starting top: entry 15 on row 5 gives top 10, so the page shows
        // entries 10 to 29.
        int index, row;  // the page drawn first
        int key;
        // Paging overlaps by one line going up and by none going down. PgUp from top 30 gives 30 -
        // 19 = 11, while from top 10 the result would be below 1 and becomes 1. PgDn from top 10
        // has its bottom at 29 and starts at 30. Ctrl-End needs top 50 - 19 = 31, unless entry 50
        // is already on the page, when the top stays put.
        View expected;
    };
    // 50 entries, 20 list rows.
    const Case cases[] = {
        {"Home goes to the page's top", 15, 5, KEY_HOME, {10, 0, 10}},
        {"Up moves within the page", 15, 5, KEY_UP, {14, 4, 10}},
        {"Up on the top row scrolls down one line", 10, 0, KEY_UP, {9, 0, 9}},
        {"Up at the first entry does nothing", 1, 0, KEY_UP, {1, 0, 1}},
        {"Down moves within the page", 15, 5, KEY_DOWN, {16, 6, 10}},
        {"Down on the bottom row scrolls up one line", 29, 19, KEY_DOWN, {30, 19, 11}},
        {"Down at the last entry does nothing", 50, 19, KEY_DOWN, {50, 19, 31}},
        {"End goes to the page's last entry", 15, 5, KEY_END, {29, 19, 10}},
        {"End on a short last page", 45, 0, KEY_END, {50, 5, 45}},
        {"PgUp keeps the old top as the bottom line, and it is current under the pointer", 35, 5, KEY_PGUP,
         {11, 0, 11}},
        {"PgUp from a top of exactly one page down", 20, 0, KEY_PGUP, {1, 0, 1}},
        {"PgUp from a top between 2 and 19 redraws from entry 1", 15, 5, KEY_PGUP, {1, 0, 1}},
        {"PgUp on the first page only moves to row 0", 5, 4, KEY_PGUP, {1, 0, 1}},
        {"PgDn starts the next page after the old bottom", 15, 5, KEY_PGDN, {30, 0, 30}},
        {"PgDn on the last page goes to the last entry", 45, 2, KEY_PGDN, {50, 7, 43}},
        {"Ctrl-End shows the last entry on the bottom line of a full page", 1, 0, KEY_CTRL_END, {50, 19, 31}},
        {"Ctrl-End with the end on the page", 45, 0, KEY_CTRL_END, {50, 5, 45}},
        {"Ctrl-Home from a later page", 35, 5, KEY_CTRL_HOME, {1, 0, 1}},
        {"Ctrl-Home on the first page", 5, 4, KEY_CTRL_HOME, {1, 0, 1}},
        {"another key moves nothing", 15, 5, 'x', {15, 5, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelFixture ds;
        Near list = make_list(numbered(50));
        // move_selection is given only a key, so the list has to be in the panel record before it
        // is called.
        core::current().entries = list;
        panels::draw_page(list, c.index, c.row);
        panels::move_selection(c.key);
        EXPECT_EQ(view(ds, 50), c.expected);
    }
}

TEST(MoveSelection, ShortAndEmptyLists) {
    const int keys[] = {KEY_HOME, KEY_UP, KEY_PGUP, KEY_END, KEY_DOWN, KEY_PGDN, KEY_CTRL_END, KEY_CTRL_HOME};
    struct Case {
        const char* name;
        int entries;
        int key;
        View expected;
    };
    const Case cases[] = {
        {"PgDn on a short list goes to its last entry", 5, KEY_PGDN, {5, 4, 1}},
        {"Ctrl-End on a short list", 5, KEY_CTRL_END, {5, 4, 1}},
        {"End on a short list", 5, KEY_END, {5, 4, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelFixture ds;
        Near list = make_list(numbered(c.entries));
        core::current().entries = list;
        // No row is passed; entry 1 can stand only on row 0, since the top never goes below 1.
        panels::draw_page(list, 1);
        panels::move_selection(c.key);
        EXPECT_EQ(view(ds, c.entries), c.expected);
    }
    // With no entries, current still stays at 1 and the pointer on row 0 for each of the eight
    // keys. Code that reads the current entry therefore can't take current = 1 as proof that an
    // entry exists.
    for (int key : keys) {
        SCOPED_TRACE("empty list, key " + std::to_string(key));
        PanelFixture ds;
        Near list = make_list({});
        core::current().entries = list;
        panels::draw_page(list, 1);
        panels::move_selection(key);
        EXPECT_EQ(view(ds, 0), (View{1, 0, 1}));
    }
}

TEST(ToggleMark, MarksFilesOnlyAndStepsDown) {
    // The sizes checked below are counted in whole 2048-byte clusters: A with 3000 bytes takes two
    // (4K), B with 0 bytes none, C with 10 bytes one (2K), which gives the 6K total. Ten free
    // clusters give the 20K of disk left.
    PanelFixture ds(2048);
    ds.info().free_clusters = 10;
    EntryFields sub = dir_fields("SUB");
    Near list = make_list({sub, {"A", "", 3000}, {"B", "", 0}, {"C", "", 10}});
    core::current().entries = list;
    panels::draw_page(list, 1);
    // The colour is read from the list entry again at each call, so it shows the mark as stored,
    // apart from how the row is drawn.
    auto colour = [&](int i) { return static_cast<int>(dirmodel::entry_at(list, i).colour); };

    panels::toggle_mark();
    EXPECT_EQ(colour(1), dirmodel::PLAIN_COLOUR) << "a directory cannot be marked";
    EXPECT_EQ(core::current().current, 1) << "and the pointer stays";

    // This step is needed because the refused mark left the pointer on the directory; marking a
    // file moves it down by itself.
    panels::move_selection(KEY_DOWN);
    panels::toggle_mark();
    EXPECT_EQ(colour(2), dirmodel::MARK_COLOUR);
    EXPECT_EQ(ds.screen_attr(LIST_TOP + 1, NAME_COL), 0x70) << "the row is drawn in reverse video";
    EXPECT_EQ(core::current().current, 3);
    EXPECT_EQ(ds.screen_text(22, 1, 37), "dir. size:    6K        marked:    4K");

    // Marking A moved the pointer on to entry 3, so one step up brings it back to A for unmarking.
    panels::move_selection(KEY_UP);
    panels::toggle_mark();
    EXPECT_EQ(colour(2), dirmodel::PLAIN_COLOUR) << "F9 on a marked file unmarks it";
    EXPECT_EQ(ds.screen_attr(LIST_TOP + 1, NAME_COL), 0x07);
    EXPECT_EQ(ds.screen_text(22, 1, 37), "dir. size:    6K     disk left:   20K") << "the last mark gone";

    panels::move_selection(KEY_CTRL_END);
    panels::toggle_mark();
    EXPECT_EQ(colour(4), dirmodel::MARK_COLOUR);
    EXPECT_EQ(core::current().current, 4) << "on the last entry the pointer stays";
    EXPECT_EQ(core::current().pointer_row, 3);
}

TEST(FreeEntryList, GivesBackEveryRecordAndTheList) {
    PanelFixture ds;
    // An empty handle has to be accepted. The call comes before the pool is measured, so the
    // figure below reflects only the list built after it.
    panels::free_entry_list(0);
    uint16_t largest = platform::pool_largest();
    panels::free_entry_list(make_list(numbered(30)));
    EXPECT_EQ(platform::pool_largest(), largest);
}

}  // namespace
