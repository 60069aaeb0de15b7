// The selection pointer: the eight movement keys and F9, on long, short and empty lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing_support.hpp"
#include "support/session.hpp"

namespace {

using namespace testing_support;
using namespace listing;

constexpr uint8_t MARKED_ROW = 0x70;

std::string numbered(int i) {
    char name[8];
    std::snprintf(name, sizeof name, "E%02d", i);
    return name;
}

// The first column of the top row names the page's first entry.
std::string top_name(const machine::Snapshot& s) {
    std::string n = entry_row(s, 0).substr(0, 9);
    return n.erase(n.find_last_not_of(' ') + 1);
}

TEST(Navigation, EightKeysOnAListLongerThanAPage) {
    TempTree tree;
    for (int i = 1; i <= 45; ++i) tree.file(numbered(i));
    struct Step {
        const char* key;
        int row;  // pointer row after the key
        int top;  // entry on the top row
    };
    // 45 entries, 20 rows a page.
    const Step steps[] = {
        {"", 0, 1},
        {"<Down>", 1, 1},
        {"<End>", 19, 1},
        {"<Down>", 19, 2},     // scrolls up one line
        {"<PgDn>", 0, 22},     // the page after the old bottom, 21
        {"<PgDn>", 0, 42},
        {"<PgDn>", 3, 42},     // the last page: to its last entry
        {"<Down>", 3, 42},     // at the last entry
        {"<PgUp>", 0, 23},     // the old top 42 stays visible as the bottom line
        {"<F9>", 1, 23},       // marks the entry under the pointer, then steps down
        {"<Up>", 0, 23},
        {"<Up>", 0, 22},       // scrolls down one line
        {"<Home>", 0, 22},
        {"<PgUp>", 0, 3},
        {"<PgUp>", 0, 1},      // a top between 2 and 19 redraws from entry 1
        {"<C-End>", 19, 26},   // the last entry on the bottom line of a full page
        {"<C-Home>", 0, 1},
        {"<Up>", 0, 1},
        {"<PgUp>", 0, 1},
    };
    std::string keys;
    for (const Step& s : steps) keys += std::string(s.key) + "<screen>";
    SessionResult r = run_session(drive_c(tree.root), keys + "q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), std::size(steps));
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(std::to_string(i) + ": after " + steps[i].key);
        const machine::Snapshot& s = r.snapshots[i];
        EXPECT_EQ(pointer_row(s), steps[i].row);
        EXPECT_EQ(top_name(s), numbered(steps[i].top));
        EXPECT_EQ(s.cursor_row, LIST_TOP + steps[i].row) << "the cursor rests on the pointer row";
        EXPECT_EQ(s.cursor_col, 1);
    }
    // After PgUp the current entry is the one the pointer shows: F9 marked E23, not the old top E42.
    const machine::Snapshot& marked = r.snapshots[9];
    EXPECT_EQ(entry_row(marked, 0).substr(0, 3), "E23");
    EXPECT_EQ(entry_attr(marked, 0), MARKED_ROW);
    EXPECT_NE(entry_attr(r.snapshots[7], 0), MARKED_ROW);
}

TEST(Navigation, EveryKeyOnAnEmptyListLeavesThePointerOnTheFirstRow) {
    TempTree tree;
    std::string keys = "<screen>";
    for (const char* k : {"<Up>", "<Down>", "<End>", "<PgDn>", "<C-End>", "<PgUp>", "<Home>", "<C-Home>", "<F9>"})
        keys += std::string(k) + "<screen>";
    SessionResult r = run_session(drive_c(tree.root), keys + "q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 10u);
    for (size_t i = 0; i < r.snapshots.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pointer_row(r.snapshots[i]), 0);
        EXPECT_TRUE(listed_names(r.snapshots[i]).empty());
        EXPECT_EQ(status_line(r.snapshots[i]).substr(0, 16), "dir. size:    0K");
    }
}

TEST(Navigation, ShortListPageKeysStopOnTheLastEntry) {
    TempTree tree;
    for (int i = 1; i <= 5; ++i) tree.file(numbered(i));
    SessionResult r = run_session(drive_c(tree.root), "<PgDn><screen><C-Home><C-End><screen><PgUp><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 3u);
    EXPECT_EQ(pointer_row(r.snapshots[0]), 4);
    EXPECT_EQ(pointer_row(r.snapshots[1]), 4);
    EXPECT_EQ(pointer_row(r.snapshots[2]), 0);
    for (const auto& s : r.snapshots) EXPECT_EQ(top_name(s), "E01");
}

TEST(Navigation, F9LeavesDirectoriesAloneAndStaysOnTheLastEntry) {
    TempTree tree;
    tree.dir("DIR");
    tree.file("A", std::string(100, 'a'));
    tree.file("B", std::string(100, 'b'));
    SessionResult r = run_session(drive_c(tree.root, {"--geometry", "C=1024,100,50"}),
                                  "<F9><screen><C-End><F9><screen><F9><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 3u);
    const machine::Snapshot& on_dir = r.snapshots[0];
    EXPECT_EQ(pointer_row(on_dir), 0) << "F9 on a directory does not move";
    EXPECT_NE(entry_attr(on_dir, 0), MARKED_ROW);
    EXPECT_EQ(status_line(on_dir), "dir. size:    2K     disk left:   50K");

    const machine::Snapshot& last = r.snapshots[1];
    EXPECT_EQ(pointer_row(last), 2) << "F9 on the last entry marks it and stays";
    EXPECT_EQ(entry_attr(last, 2), MARKED_ROW);
    EXPECT_EQ(status_line(last), "dir. size:    2K        marked:    1K");

    const machine::Snapshot& again = r.snapshots[2];
    EXPECT_EQ(pointer_row(again), 2);
    EXPECT_NE(entry_attr(again, 2), MARKED_ROW);
    EXPECT_EQ(status_line(again), "dir. size:    2K     disk left:   50K");
}

}  // namespace
