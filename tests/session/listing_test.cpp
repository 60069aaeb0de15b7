// The directory listing: entry rows, DOS order with directories first, the sort orders, the
// entry limit, and sizes past 64 MB.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "listing_support.hpp"
#include "support/session.hpp"

namespace {

using namespace testing_support;
using namespace listing;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

constexpr uint8_t PLAIN_ROW = 0x17;   // normal text on the blue background
// The colours of a plain row turned round: the high half of the byte is the background, the low
// half the text.
constexpr uint8_t MARKED_ROW = 0x70;

// Four digits with leading zeros make the order by name equal the order by number, so an entry's
// number tells its place in the listing.
std::string name_of(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d", i);
    return name;
}

TEST(Listing, RowsShowOccupiedSizeDateTimeAndFlags) {
    use_utc();
    struct Case {
        const char* name;
        const char* geometry;
        void (*build)(TempTree&);
        Names rows;
    };
    // Sizes are what the file occupies in whole clusters. 25307 bytes need 13 clusters of 2048,
    // which is 26K; 22100 bytes need 44 clusters of 512, which is 22K.
    const Case cases[] = {
        {"2048-byte clusters", "C=2048,1000,500",
         [](TempTree& t) {
             // The date is set after the file is written, since writing would change it again. The
             // file is made before the directory, yet the directory must be listed first.
             set_mtime(t.file("COMMAND.COM", std::string(25307, 'x')), 1988, 3, 17, 9, 5);
             set_mtime(t.dir("DOS"), 1988, 3, 17, 9, 5);
         },
         {"DOS          <DIR>  031788  9:05   ", "COMMAND  COM    26K 031788  9:05   "}},
        {"512-byte clusters, system, hidden and read-only", "C=512,1000,500",
         [](TempTree& t) {
             fs::path p = t.file("IBMBIO.COM", std::string(22100, 'x'));
             set_mtime(p, 2000, 1, 5, 16, 30);
             // 27h is archive 20h, system 4, hidden 2 and read-only 1. It must be stored before
             // the write permissions go, because setting a user attribute on the host needs write
             // access to the file.
             ASSERT_TRUE(set_dos_attributes(p, "0x27"));
             fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                             fs::perm_options::remove);
         },
         {"IBMBIO   COM    22K 010500 16:30SHR"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        c.build(tree);
        SessionResult r = run_session(drive_c(tree.root, {"--geometry", c.geometry}), "<screen>q");
        ASSERT_EQ(r.status, 0) << r.message;
        ASSERT_EQ(r.snapshots.size(), 1u);
        for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(entry_row(r.snapshots[0], static_cast<int>(i)), c.rows[i]);
        // The row below the last expected entry must be blank, which catches an entry too many.
        EXPECT_EQ(entry_row(r.snapshots[0], static_cast<int>(c.rows.size())), std::string(35, ' '));
    }
}

TEST(Listing, DotEntriesFirstThenDirectoriesThenFilesInDosOrder) {
    TempTree tree;
    // Files and directories are made in reverse order and the files in lower case, so neither the
    // order of creation nor the host's spelling can pass for the expected listing.
    tree.file("SUB/b.txt", "b");
    tree.file("SUB/a.txt", "a");
    tree.dir("SUB/ZDIR");
    tree.dir("SUB/ADIR");
    tree.file("ROOT.TXT");

    SessionResult root = run_session(drive_c(tree.root), "<screen>q");
    ASSERT_EQ(root.status, 0) << root.message;
    // SUB precedes ROOT.TXT against the alphabet, so directories go first in a root too.
    EXPECT_EQ(listed_names(root.snapshots[0]), (Names{"SUB", "ROOT.TXT"})) << "a root has no dot entries";

    host::HostOptions in_sub = drive_c(tree.root);
    in_sub.config.working_dir = (tree.root / "SUB").string();
    SessionResult sub = run_session(in_sub, "<screen>q");
    ASSERT_EQ(sub.status, 0) << sub.message;
    const machine::Snapshot& s = sub.snapshots[0];
    EXPECT_EQ(listed_names(s), (Names{".", "..", "ADIR", "ZDIR", "A.TXT", "B.TXT"}));
    // The comparison stops before the date column, as the dates here are those of the test run.
    EXPECT_EQ(entry_row(s, 0).substr(0, 20), ".            <DIR>  ");
    EXPECT_EQ(entry_row(s, 1).substr(0, 20), "..           <DIR>  ");
    // Six characters centred in 37 cells start at (37 - 6) / 2 = 15, rounded down.
    EXPECT_EQ(cells(s, 1, 1, 37).find("C:\\SUB"), 15u) << "the title is the path without its backslash";
}

TEST(Listing, FourSortOrdersKeepMarksAndPutDirectoriesFirst) {
    use_utc();
    TempTree tree;
    struct File {
        const char* host;
        size_t size;
        int year;
    };
    // Extension order and size order differ in where ALPHA.C and DELTA.D stand. The years fall in
    // the order of the names, so among the files a sort by date looks like a sort by name.
    const File files[] = {
        {"CHARLIE.A", 9000, 1990}, {"ALPHA.C", 100, 1992}, {"BRAVO.B", 5000, 1991}, {"DELTA.D", 3000, 1989},
    };
    for (const File& f : files) set_mtime(tree.file(f.host, std::string(f.size, 'x')), f.year, 6, 1, 12, 0);
    // The directories' dates run against their names: ZSUB moving ahead of ASUB is what sets the
    // date order apart from the name order.
    set_mtime(tree.dir("ZSUB"), 1995, 1, 1, 0, 0);
    set_mtime(tree.dir("ASUB"), 1985, 1, 1, 0, 0);

    // DOS order ASUB ZSUB ALPHA BRAVO CHARLIE DELTA: mark ALPHA and CHARLIE.
    SessionResult r = run_session(drive_c(tree.root, {"--geometry", "C=2048,1000,500"}),
                                  "<Down><Down><F9><Down><F9><screen><F7><screen><F8><screen><S-F7><screen><S-F8><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 5u);
    struct Expect {
        const char* name;
        Names order;
    };
    const Expect expected[] = {
        {"as read", {"ASUB", "ZSUB", "ALPHA.C", "BRAVO.B", "CHARLIE.A", "DELTA.D"}},
        {"F7 by name", {"ASUB", "ZSUB", "ALPHA.C", "BRAVO.B", "CHARLIE.A", "DELTA.D"}},
        {"F8 by extension", {"ASUB", "ZSUB", "CHARLIE.A", "BRAVO.B", "ALPHA.C", "DELTA.D"}},
        {"Shift-F7 by size, largest first", {"ASUB", "ZSUB", "CHARLIE.A", "BRAVO.B", "DELTA.D", "ALPHA.C"}},
        {"Shift-F8 by date, newest first", {"ZSUB", "ASUB", "ALPHA.C", "BRAVO.B", "CHARLIE.A", "DELTA.D"}},
    };
    const std::string status = status_line(r.snapshots[0]);
    // In 2K clusters the files occupy 10K, 2K, 6K and 4K, together 22K; the marked CHARLIE.A and
    // ALPHA.C make 12K. F9 also steps to the next entry, so one Down between the two marks passes
    // over BRAVO.B.
    EXPECT_EQ(status, "dir. size:   22K        marked:   12K");
    for (size_t i = 0; i < r.snapshots.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        const machine::Snapshot& s = r.snapshots[i];
        Names names = listed_names(s);
        EXPECT_EQ(names, expected[i].order);
        for (size_t row = 0; row < names.size(); ++row) {
            // Marks are looked up by name, not by row, because they must travel with their entries
            // through each sort.
            bool marked = names[row] == "ALPHA.C" || names[row] == "CHARLIE.A";
            EXPECT_EQ(entry_attr(s, static_cast<int>(row)), marked ? MARKED_ROW : PLAIN_ROW) << names[row];
        }
        EXPECT_EQ(status_line(s), status);
        // The first snapshot is left out: no sort has run yet and the pointer stands where the
        // marking keys left it.
        if (i > 0) {
            EXPECT_EQ(pointer_row(s), 0) << "a sort puts entry 1 current on the top row";
        }
    }
}

TEST(Listing, OverEightHundredEntriesShowsBothMessagesAndKeepsTheFirst800) {
    TempTree tree;
    char name[16];
    for (int i = 1; i <= 801; ++i) {
        std::snprintf(name, sizeof name, "F%04d.TXT", i);
        tree.file(name, "x");
    }
    SessionResult r = run_session(drive_c(tree.root, {"--geometry", "C=2048,1000,500"}),
                                  "<screen>a<screen>b<screen><C-End><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 4u);
    // Each of the two messages waits for a key; a and b in the script answer them, and the listing
    // is complete in the third snapshot.
    EXPECT_EQ(cells(r.snapshots[0], 24, 1, 36), "Over 800 entries in this Directory. ");
    EXPECT_EQ(cells(r.snapshots[1], 24, 1, 28), "Remaining entries not read. ");
    EXPECT_EQ(entry_row(r.snapshots[2], 0).substr(0, 13), "F0001    TXT ");
    const machine::Snapshot& end = r.snapshots[3];
    EXPECT_EQ(pointer_row(end), 19);
    EXPECT_EQ(entry_row(end, 19).substr(0, 13), "F0800    TXT ") << "the 801st entry was not read";
    // 800 files of one 2K cluster make 1600K, and the 500 free clusters make 1000K. With nothing
    // marked, the right half shows the space left.
    EXPECT_EQ(status_line(end), "dir. size: 1600K     disk left: 1000K");
}

TEST(Listing, OutOfMemoryStopsTheReadAndKeepsTheEntriesRead) {
    TempTree tree;
    char name[16];
    for (int i = 1; i <= 700; ++i) {
        std::snprintf(name, sizeof name, "F%04d", i);
        tree.file(name);
    }
    // 84 KB of memory leave a pool too small for 700 records.
    SessionResult r = run_session(drive_c(tree.root, {"--memory", "84"}), "<screen>a<C-End><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 2u);
    EXPECT_EQ(cells(r.snapshots[0], 24, 1, 43), "Out of memory, remaining entries not read. ");
    const machine::Snapshot& end = r.snapshots[1];
    // Has to hold before the next line, since a blank row 19 would make stoi throw.
    ASSERT_EQ(pointer_row(end), 19);
    // The digits after the F are the number of entries read, as the names are numbered from 1 in
    // listing order.
    int last = std::stoi(entry_row(end, 19).substr(1, 4));
    // The exact count depends on the pool size, so only bounds are checked. More than 20 entries
    // also guarantee a full page: if the last is F0321, row 0 must show F0302.
    EXPECT_GT(last, 20);
    EXPECT_LT(last, 700);
    EXPECT_EQ(entry_row(end, 0).substr(0, 5), name_of(last - 19)) << "Ctrl-End shows a full page ending at the last entry read";
}

TEST(Listing, EightHundredEntriesReadWithoutAMessage) {
    TempTree tree;
    char name[16];
    for (int i = 1; i <= 800; ++i) {
        std::snprintf(name, sizeof name, "F%04d", i);
        tree.file(name);
    }
    // Exactly 800 is still within the limit. A message would take Ctrl-End as its answer, and row
    // 19 would then not show the last entry.
    SessionResult r = run_session(drive_c(tree.root), "<C-End><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 1u);
    EXPECT_EQ(entry_row(r.snapshots[0], 19).substr(0, 13), "F0800        ");
}

TEST(Listing, SizesPast64MegabytesDoNotWrap) {
    TempTree tree;
    fs::resize_file(tree.file("A36.DAT"), 36u << 20);
    // 100 MB is 102400K. Kept in 16 bits it would wrap to 102400 - 65536 = 36864K, exactly the
    // size of A36.DAT, so a wrap would show both in the row and in the size order. resize_file
    // needs no data to be written.
    fs::resize_file(tree.file("B100.DAT"), 100u << 20);
    tree.file("C1.DAT", "x");
    SessionResult r = run_session(drive_c(tree.root, {"--geometry", "C=2048,60000,50000"}),
                                  "<screen><Down><F9><screen><S-F7><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 3u);
    const machine::Snapshot& s = r.snapshots[0];
    EXPECT_EQ(entry_row(s, 0).substr(0, 20), "A36      DAT 36864K ");
    EXPECT_EQ(entry_row(s, 1).substr(0, 20), "B100     DAT   100M ");
    EXPECT_EQ(entry_row(s, 2).substr(0, 20), "C1       DAT     2K ");
    // 36864K + 102400K + 2K = 139266K is 136.002M, rounded up; 50000 free clusters of 2K are
    // 100000K, 97.7M rounded up.
    EXPECT_EQ(status_line(s), "dir. size:  137M     disk left:   98M");
    EXPECT_EQ(status_line(r.snapshots[1]), "dir. size:  137M        marked:  100M");
    EXPECT_EQ(listed_names(r.snapshots[2]), (Names{"B100.DAT", "A36.DAT", "C1.DAT"})) << "size order, largest first";
}

}  // namespace
