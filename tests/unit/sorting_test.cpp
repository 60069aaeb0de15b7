/*
 * Checks how directory entries are put in order, from the three comparison functions through the
 * in-place heap sort and the grouping of directories up to sort_panel, which picks an order from a
 * key code. A test creates its PanelFixture first, turns EntryFields into entries or a list with
 * make_entry or make_list, and reads the result back as names. The comparison functions put
 * directories after files, while a sorted panel shows them first, so the regrouping has to follow
 * the sort.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dir_entries_fixture.hpp"
#include "program/dirmodel/sorting.hpp"

namespace {

using namespace testing_support;
using namespace dirmodel;
using Names = std::vector<std::string>;

// Reduces a comparison result to -1, 0 or 1, so the tests depend on its sign and not on its size.
int sign(int v) { return (v > 0) - (v < 0); }

// Size, date and time default to 0, so a case spells out just the fields that matter to it.
EntryFields file(const std::string& name, const std::string& ext, uint32_t size = 0, uint16_t date = 0,
               uint16_t time = 0) {
    return {name, ext, size, ATTR_ARCHIVE, date, time};
}

TEST(Compare, EachOrderWithTheDirectoryRule) {
    PanelFixture ds(2048);
    struct Case {
        const char* name;
        CompareProc compare;
        EntryFields a, b;
        int expected;  // sign of compare(a, b)
    };
    const uint16_t d1 = dos_date(1990, 5, 1), d2 = dos_date(1990, 5, 2);
    // A result of 1 means that a goes after b. In the first case name order alone would put A
    // before Z, so the directory rule has to be applied before the name. The size order uses a
    // derived key instead of the byte count: 10 and 20 bytes tie, 1000 and 1500 do not. In the
    // large case 100 MB is 102400 KB; cut to 16 bits that would be 36864, exactly the KB of 36 MB,
    // and the two would tie.
    const Case cases[] = {
        {"a directory goes after a file (name)", compare_by_name, dir_fields("A"), file("Z", ""), 1},
        {"a file goes before a directory (size)", compare_by_size, file("Z", "", 9000), dir_fields("A"), -1},
        {"a directory goes after a file (date)", compare_by_date, dir_fields("A"), file("Z", "", 0, d2), 1},
        {"two directories by name", compare_by_name, dir_fields("B"), dir_fields("A"), 1},
        {"dot before dot dot", compare_by_name, dir_fields("."), dir_fields(".."), -1},
        {"dot dot before a letter", compare_by_name, dir_fields(".."), dir_fields("0"), -1},
        {"name first", compare_by_name, file("A", "Z"), file("B", "A"), -1},
        {"equal names: extension", compare_by_name, file("A", "TXT"), file("A", "BAT"), 1},
        {"a shorter name is smaller", compare_by_name, file("AB", ""), file("ABC", ""), -1},
        {"same name and extension", compare_by_name, file("A", "B"), file("A", "B"), 0},
        {"extension first", compare_by_extension, file("A", "Z"), file("B", "A"), 1},
        {"no extension before any", compare_by_extension, file("Z", ""), file("A", "A"), -1},
        {"equal extensions: name", compare_by_extension, file("B", "C"), file("A", "C"), 1},
        {"largest first", compare_by_size, file("A", "", 100), file("B", "", 5000), 1},
        {"equal keys: name, extension ignored", compare_by_size, file("A", "Z", 10), file("A", "A", 20), 0},
        {"key is not cleared: 1000 bytes key 2, 1500 bytes key 3, both show 2K", compare_by_size,
         file("A", "", 1000), file("B", "", 1500), 1},
        {"100 MB before 36 MB: the key does not wrap", compare_by_size, file("A", "", 36u << 20),
         file("B", "", 100u << 20), 1},
        {"newest first", compare_by_date, file("A", "", 0, d1), file("B", "", 0, d2), 1},
        {"same day: later time first", compare_by_date, file("A", "", 0, d1, dos_time(9, 0)),
         file("B", "", 0, d1, dos_time(23, 0)), 1},
        {"same date and time are equal", compare_by_date, file("A", "", 0, d1, 5), file("B", "", 0, d1, 5), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sign(c.compare(make_entry(c.a), make_entry(c.b))), c.expected);
    }
}

TEST(HeapSort, SortsAscendingAndLeavesTheTerminator) {
    PanelFixture ds;
    struct Case {
        const char* name;
        std::vector<EntryFields> entries;
        Names sorted;
    };
    const Case cases[] = {
        {"empty list", {}, {}},
        {"one entry", {file("ONLY", "")}, {"ONLY"}},
        {"two reversed", {file("B", ""), file("A", "")}, {"A", "B"}},
        {"several",
         {file("M", ""), file("C", ""), file("X", ""), file("A", ""), file("Q", ""), file("B", ""), file("Z", ""),
          file("D", "")},
         {"A", "B", "C", "D", "M", "Q", "X", "Z"}},
        {"directories gather after the files",
         {dir_fields("SUB"), file("B", ""), dir_fields("."), file("A", ""), dir_fields("..")},
         {"A", "B", ".", "..", "SUB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Near list = make_list(c.entries);
        sort_entries(list, compare_by_name);
        EXPECT_EQ(list_names(list), c.sorted);
        // Slots are numbered from 1, so a list of n entries has its zero terminator in slot n + 1.
        // For the empty list that is slot 1.
        EXPECT_EQ(slot(list, static_cast<int>(c.entries.size()) + 1), 0);
    }
}

TEST(HeapSort, EightHundredEntriesInNameOrderWithoutAllocating) {
    PanelFixture ds;
    std::vector<EntryFields> entries;
    for (int i = 0; i < MAX_ENTRIES; ++i) {
        // 397 and 800 have no common factor, so no value of k repeats; the sequence starts 0, 397,
        // 794, 391. Adding 1000 gives the names equal length, which makes their text order the
        // same as their number order.
        int k = (i * 397) % MAX_ENTRIES;  // a permutation of 0..799
        entries.push_back(file("F" + std::to_string(1000 + k), ""));
    }
    Near list = make_list(entries);
    // Measured after make_list, so that pool space taken for building the list does not count
    // against the sort.
    uint16_t largest = platform::pool_largest();
    sort_entries(list, compare_by_name);
    EXPECT_EQ(platform::pool_largest(), largest);
    Names names = list_names(list);
    // This must stop the test on failure, because the loop below indexes names up to 799.
    ASSERT_EQ(names.size(), 800u);
    for (int i = 0; i < MAX_ENTRIES; ++i) EXPECT_EQ(names[static_cast<size_t>(i)], "F" + std::to_string(1000 + i));
}

TEST(HeapSort, EqualKeysComeOutInTheOrderTheStepsProduce) {
    // Heap sort is not stable: with every key equal the steps of the algorithm decide.
    PanelFixture ds;
    Near list = make_list({file("A", "1"), file("A", "2"), file("A", "3"), file("A", "4")});
    sort_entries(list, compare_by_size);
    // The sizes are all 0, so nothing moves on a comparison and just the swaps of the first slot
    // with the last remaining one count: 1 2 3 4 becomes 4 2 3 1, then 3 2 4 1, then 2 3 4 1.
    EXPECT_EQ(list_names(list), (Names{"A.2", "A.3", "A.4", "A.1"}));
}

TEST(MoveDirectoriesFirst, EachGroupKeepsItsOrder) {
    PanelFixture ds;
    struct Case {
        const char* name;
        std::vector<EntryFields> entries;
        Names grouped;
    };
    // The groups are not sorted here: B before A stays that way. An order made by an earlier sort
    // therefore survives the regrouping.
    const Case cases[] = {
        {"empty", {}, {}},
        {"only files", {file("B", ""), file("A", "")}, {"B", "A"}},
        {"only directories", {dir_fields("B"), dir_fields("A")}, {"B", "A"}},
        {"mixed",
         {file("F1", ""), dir_fields("D1"), file("F2", ""), dir_fields("D2"), dir_fields("D3"), file("F3", "")},
         {"D1", "D2", "D3", "F1", "F2", "F3"}},
        {"dot directories after files", {file("A", ""), dir_fields("."), dir_fields("..")}, {".", "..", "A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Near list = make_list(c.entries);
        move_directories_first(list);
        EXPECT_EQ(list_names(list), c.grouped);
    }
}

TEST(ShiftSlotsUp, MovesFirstToLastMinusOneUpByOne) {
    PanelFixture ds;
    Near list = make_list({file("A", ""), file("B", ""), file("C", ""), file("D", "")});
    // Slots 2 and 3 are copied to 3 and 4. Slot 2 keeps its old value, hence the second B, and D
    // is overwritten, so a caller that still needs the last slot must hold its value beforehand.
    // The entry count stays 4.
    shift_slots_up(list, 2, 4);
    EXPECT_EQ(list_names(list), (Names{"A", "B", "B", "C"}));
    EXPECT_EQ(count_entries(list), 4);
}

TEST(SortPanel, SizeAndDateOrdersThenDirectoriesFirst) {
    PanelFixture ds(2048);
    const uint16_t d1 = dos_date(1991, 1, 1), d2 = dos_date(1992, 1, 1);
    struct Case {
        const char* name;
        int key;
        Names sorted;
    };
    const Case cases[] = {
        {"F7 by name", 265, {".", "..", "OLD", "SUB", "A.TXT", "B.BAT", "C.COM"}},
        {"F8 by extension", 266, {".", "..", "OLD", "SUB", "B.BAT", "C.COM", "A.TXT"}},
        {"Shift-F7 by size", 290, {".", "..", "OLD", "SUB", "C.COM", "A.TXT", "B.BAT"}},
        {"Shift-F8 by date", 291, {"SUB", ".", "..", "OLD", "B.BAT", "A.TXT", "C.COM"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntryFields sub = dir_fields("SUB"), old = dir_fields("OLD"), dot = dir_fields("."), dotdot = dir_fields("..");
        // SUB gets the later date and comes first in date order. The other three share a day, so
        // their times 3, 2 and 1 decide: dot, dot dot, OLD. The files follow the same rule: B and
        // A share the later day and B has the later time.
        sub.date = d2;
        dot.date = dotdot.date = old.date = d1;
        dot.time = 3;
        dotdot.time = 2;
        old.time = 1;
        Near list = make_list({file("B", "BAT", 10, d2, 100), dot, file("C", "COM", 90000, d1), dotdot, sub,
                               file("A", "TXT", 5000, d2, 50), old});
        // sort_panel receives just the key, so the list has to be hung into the current panel
        // first. It is sorted in place, which is why the local handle shows the result.
        core::current().entries = list;
        sort_panel(c.key);
        EXPECT_EQ(list_names(list), c.sorted);
        // Sorting also puts the panel back on its first entry, number 1, shown in row 0.
        EXPECT_EQ(core::current().current, 1);
        EXPECT_EQ(core::current().pointer_row, 0);
    }
}

}  // namespace
