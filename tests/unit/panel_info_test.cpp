/*
 * Checks the status line under the two file panels: the directory size, the free disk space and
 * the total of the marked files, all in K. The figures are first computed from a list of entries
 * and the disk's cluster data, then formatted as text, and last drawn on the screen for both
 * panels. A marked total other than 0 takes the place of the free space in the text. Clearing the
 * marks recolours the entries and redraws the line, so it brings the free space back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dir_entries_fixture.hpp"
#include "program/panels/panel_info.hpp"
#include "program/panels/selection.hpp"

namespace {

using namespace testing_support;
using panels::compute_figures;
using panels::StatusFigures;

// The mark is nothing but the entry's colour, so setting that field is enough to make a file count
// as marked.
EntryFields file(uint32_t size, bool marked = false) {
    EntryFields s{"F", "", size};
    if (marked) s.colour = dirmodel::MARK_COLOUR;
    return s;
}

TEST(StatusFigures, DirectorySizeDiskLeftAndMarked) {
    struct Case {
        const char* name;
        uint16_t cluster;
        uint16_t free_clusters;
        std::vector<EntryFields> entries;
        StatusFigures expected;
    };
    // Each file is rounded up to whole clusters before adding. With 2048-byte clusters, 3000, 1
    // and 5000 bytes take 2, 1 and 3 clusters, 12K in all, of which 10K are marked. With 512-byte
    // clusters the sum is in half K and is rounded up at the end: three units give 2K. Free space
    // is rounded down: 11 clusters are 5.5K and show as 5.
    const Case cases[] = {
        {"512: one 100-byte file is one half K, rounded up", 512, 10, {file(100)}, {1, 5, 0}},
        {"512: two such files", 512, 10, {file(100), file(100)}, {1, 5, 0}},
        {"512: three such files", 512, 11, {file(100), file(100), file(100)}, {2, 5, 0}},
        {"512: marked half-K units rounded up", 512, 0, {file(100, true), file(600, true), file(0)}, {2, 0, 2}},
        {"2048: one byte counts 2K", 2048, 3, {file(1)}, {2, 6, 0}},
        {"2048: marked only the marked ones", 2048, 0, {file(3000, true), file(1), file(5000, true)}, {12, 0, 10}},
        {"2048: a marked empty file leaves marked at 0", 2048, 1, {file(0, true), file(10)}, {2, 2, 0}},
        {"directories occupy nothing", 2048, 1, {dir_fields("."), dir_fields("SUB"), file(1)}, {2, 2, 0}},
        {"4096: disk left is free clusters times 4", 4096, 65535, {}, {0, 262140, 0}},
        {"sums do not wrap at 64 MB", 2048, 0, {file(40u << 20), file(40u << 20, true)}, {81920, 0, 40960}},
        {"32K clusters count in whole K", 32768, 2, {file(1)}, {32, 64, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelFixture ds(c.cluster);
        ds.info().free_clusters = c.free_clusters;
        StatusFigures f = compute_figures(make_list(c.entries), ds.info());
        EXPECT_EQ(f.dir_size_k, c.expected.dir_size_k);
        EXPECT_EQ(f.space_left_k, c.expected.space_left_k);
        EXPECT_EQ(f.marked_k, c.expected.marked_k);
    }
}

TEST(StatusFigures, TextFormsFillTheFrameWidth) {
    struct Case {
        const char* name;
        StatusFigures figures;
        const char* text;
    };
    // The third figure picks the form. 65536 has its low 16 bits all zero, so a test on those
    // alone would take it for no marks. Large values turn to M, as 102400 / 1024 = 100, but 65536
    // still shows in K.
    const Case cases[] = {
        {"disk-left form", {26, 1234, 0}, "dir. size:   26K     disk left: 1234K"},
        {"marked form", {26, 1234, 4}, "dir. size:   26K        marked:    4K"},
        {"large figures in M", {102400, 131070, 0}, "dir. size:  100M     disk left:  128M"},
        {"a marked total of exactly 64M is not 0", {65536, 1, 65536}, "dir. size:65536K        marked:65536K"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char out[64];
        std::string text = panels::status_text(out, c.figures.dir_size_k, c.figures.space_left_k, c.figures.marked_k);
        EXPECT_EQ(text, c.text);
        // The text must fill columns 1 to 37 exactly, so that each redraw covers all of the one
        // before.
        EXPECT_EQ(text.size(), 37u);
    }
}

TEST(StatusLine, MarksSwitchTheFormAndTheOtherPanelOnTheSameDriveFollows) {
    PanelFixture ds(2048);
    ds.info(1).free_clusters = 100;
    // With 2K clusters, 5000 bytes take 6K and 3000 take 4K, which gives the 10K below. The 100
    // free clusters are 200K.
    core::panel(1).entries = make_list({file(5000), file(3000)});
    core::panel(2).entries = make_list({file(1)});
    core::panel(2).drive = 'C';
    core::panel(2).dir_size_k = 2;

    panels::draw_status();
    EXPECT_EQ(ds.screen_text(22, 1, 37), "dir. size:   10K     disk left:  200K");
    EXPECT_EQ(ds.screen_text(22, 42, 78), "dir. size:    2K     disk left:  200K");
    EXPECT_EQ(ds.screen_attr(22, 1), 0x70);

    // Entries are numbered from 1, so this marks the 3000-byte file, which counts 4K. Panel 2 has
    // no marks and keeps its own form.
    dirmodel::entry_at(core::panel(1).entries, 2).colour = dirmodel::MARK_COLOUR;
    panels::draw_status();
    EXPECT_EQ(ds.screen_text(22, 1, 37), "dir. size:   10K        marked:    4K");
    EXPECT_EQ(ds.screen_text(22, 42, 78), "dir. size:    2K     disk left:  200K");

    // Now the panels are on different drives. Panel 1 shows the new 7 x 2 = 14K, while panel 2
    // must keep its 200K.
    core::panel(2).drive = 'D';
    ds.info(1).free_clusters = 7;
    panels::clear_marks();
    EXPECT_EQ(ds.screen_text(22, 1, 37), "dir. size:   10K     disk left:   14K");
    EXPECT_EQ(ds.screen_text(22, 42, 78), "dir. size:    2K     disk left:  200K") << "another drive: left as it was";
}

TEST(ClearMarks, RedrawsOnlyTheVisibleRows) {
    PanelFixture ds(2048);
    std::vector<EntryFields> entries;
    for (int i = 0; i < 30; ++i) entries.push_back({"F" + std::to_string(10 + i), "", 1, 0x20, 0, 0, dirmodel::MARK_COLOUR});
    platform::Near list = make_list(entries);
    core::current().entries = list;
    panels::draw_page(list, 1);
    // Proves that the marks are visible at first; without this the check for 0x07 below could pass
    // on rows that never changed.
    ASSERT_EQ(ds.screen_attr(2, 3), 0x70);
    panels::clear_marks();
    for (int r = 0; r <= 19; ++r) EXPECT_EQ(ds.screen_attr(2 + r, 3), 0x07) << "row " << r;
    // Entry 1 is on row 2, so entry 22 would land on row 23 if drawing ran past the 20 rows of the
    // page.
    EXPECT_EQ(ds.screen_text(23), std::string(80, ' ')) << "entries below the page are not drawn";
    EXPECT_EQ(ds.screen_text(24), std::string(80, ' '));
    // All 30 entries lose their mark, also the ten that are not on the screen.
    for (int i = 1; i <= 30; ++i) EXPECT_EQ(dirmodel::entry_at(list, i).colour, dirmodel::PLAIN_COLOUR);
    EXPECT_EQ(core::current().current, 1);
    EXPECT_EQ(ds.screen_text(22, 1, 37), "dir. size:   60K     disk left:  100K");
}

}  // namespace
