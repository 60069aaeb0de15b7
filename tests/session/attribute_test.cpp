// Hide, Un_hide, Protect and Un_protect: the scopes, the dot entries spared, rows redrawn in
// place and the host's attributes afterwards.
#include <gtest/gtest.h>

#include <string>

#include "file_commands_support.hpp"

namespace {

using namespace testing_support;
using namespace listing;
using namespace file_commands;
namespace fs = std::filesystem;

constexpr int HIDDEN = 0x02;

// Leaves B.TXT unmarked between two marked files, so a Protect that ignored the marks would show
// up on screen and on the host.
TEST(Attributes, ProtectOnAMarkedSetKeepsTheMarksAndRedrawsTheRows) {
    TempTree tree;
    tree.file("A.TXT", "a");
    tree.file("B.TXT", "b");
    tree.file("C.TXT", "c");
    // F9 marks and steps down: A.TXT is marked, Down passes B.TXT, and the second F9 marks C.TXT,
    // the last entry, where the pointer stays for Un_protect.
    SessionResult r = run_session(drive_c(tree.root), "<F9><Down><F9><S-F5>m<screen><S-F6>c<screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    const machine::Snapshot& s = r.snapshots[0];
    EXPECT_EQ(flags(s, 0), "  R");
    EXPECT_EQ(flags(s, 1), "   ");
    EXPECT_EQ(flags(s, 2), "  R");
    EXPECT_EQ(entry_attr(s, 0), MARKED_ROW);
    EXPECT_EQ(entry_attr(s, 2), MARKED_ROW);
    EXPECT_TRUE(is_read_only(tree.root / "A.TXT"));
    EXPECT_FALSE(is_read_only(tree.root / "B.TXT"));
    // The scope c overrides the marks: C.TXT loses its R while A.TXT, also marked, stays
    // read-only.
    EXPECT_EQ(flags(r.snapshots[1], 2), "   ") << "Un_protect on the current entry, C.TXT";
    EXPECT_FALSE(is_read_only(tree.root / "C.TXT"));
    EXPECT_TRUE(is_read_only(tree.root / "A.TXT"));
}

// Starts inside SUB so that the listing has both dot entries, a subdirectory and a file, the kinds
// of entry that All has to tell apart.
TEST(Attributes, HideWithAllSparesTheDotEntriesAndHidesSubdirectories) {
    TempTree tree;
    tree.file("SUB/F.TXT", "f");
    tree.dir("SUB/INNER");
    host::HostOptions o = drive_c(tree.root);
    o.config.working_dir = (tree.root / "SUB").string();
    // Down moves from . to .., so the Un_hide that follows is aimed at a dot entry.
    SessionResult r = run_session(o, "<S-F3>a<screen><Down><S-F4>c<screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    const machine::Snapshot& s = r.snapshots[0];
    EXPECT_EQ(listed_names(s), (std::vector<std::string>{".", "..", "INNER", "F.TXT"}));
    EXPECT_EQ(flags(s, 0), "   ");
    EXPECT_EQ(flags(s, 1), "   ");
    EXPECT_EQ(flags(s, 2), " H ");
    EXPECT_EQ(flags(s, 3), " H ");
    // The sign is tested first because -1 & HIDDEN is nonzero, and a failed lookup would then pass
    // as hidden.
    auto hidden = [](const fs::path& p) { int a = host_dos_attributes(p); return a >= 0 && (a & HIDDEN); };
    EXPECT_TRUE(hidden(tree.root / "SUB/INNER"));
    EXPECT_TRUE(hidden(tree.root / "SUB/F.TXT"));
    // Seen from inside SUB, . is SUB itself and .. is the tree's root, so these host directories
    // show whether a dot entry was touched.
    EXPECT_FALSE(hidden(tree.root / "SUB")) << ". is never changed";
    EXPECT_FALSE(hidden(tree.root)) << ".. is never changed";
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(entry_row(r.snapshots[1], row), entry_row(s, row)) << "Un_hide on the current entry .. does nothing";
}

// A marked entry off the page is changed but not drawn; the page shows the right rows.
TEST(Attributes, MarkedEntryOffThePageIsChangedNotDrawn) {
    TempTree tree;
    // The names F100 to F129 have equal length, so their alphabetical order is also their
    // numerical order.
    for (int i = 0; i < 30; ++i) tree.file("F" + std::to_string(100 + i));
    // The first F9 marks F100, PgDn brings F120 to the top row, and the second F9 marks that.
    // Protect then has one marked entry off the page and one on it.
    SessionResult r = run_session(drive_c(tree.root), "<F9><PgDn><screen><F9><S-F5>m<screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_TRUE(is_read_only(tree.root / "F100"));
    EXPECT_TRUE(is_read_only(tree.root / "F120"));
    // The second page holds the ten entries F120 to F129. Their first 32 columns must match the
    // earlier snapshot, and only row 0 may gain an R; a row drawn for F100 would break one or the
    // other.
    for (int row = 0; row < 10; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(entry_row(r.snapshots[1], row).substr(0, 32), entry_row(r.snapshots[0], row).substr(0, 32));
        EXPECT_EQ(flags(r.snapshots[1], row), row == 0 ? "  R" : "   ");
    }
}

// Protect has to leave the marks in place here, since the Delete that follows works on the same
// marked set.
TEST(Attributes, ProtectedByProtectThenAskedAboutInADelete) {
    TempTree tree;
    tree.file("A.TXT", "a");
    tree.file("B.TXT", "b");
    // After dm, y accepts the delete as a whole; each protected file then brings its own question,
    // and n to both keeps them.
    SessionResult r = run_session(drive_c(tree.root), "<F9><F9><S-F5>mdmy<screen>n<screen>nq");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(message(r.snapshots[0]), "C:\\A.TXT is protected. Delete it?");
    EXPECT_EQ(message(r.snapshots[1]), "C:\\B.TXT is protected. Delete it?");
    EXPECT_EQ(tree.read("A.TXT"), "a");
}

// The keys change the byte DOS gives for the file now, not the one read with the listing: a
// chmod and a hidden bit the host set since then stay.
TEST(Attributes, WhatTheHostSetSinceTheListingStays) {
    TempTree tree;
    tree.file("A.TXT", "a");
    tree.file("B.TXT", "b");
    SessionResult r = run_parted_session(drive_c(tree.root), {{[&] {
                                                                   make_read_only(tree.root / "A.TXT");
                                                                   // 0x22 is the archive bit 0x20 together with HIDDEN,
                                                                   // 0x02.
                                                                   set_dos_attributes(tree.root / "B.TXT", "0x22");
                                                               },
                                                               "<S-F3>c<screen><Down><S-F5>c<screen>q"}});
    ASSERT_EQ(r.status, 0) << r.message;
    auto hidden = [](const fs::path& p) { int a = host_dos_attributes(p); return a >= 0 && (a & HIDDEN); };
    // Writing back the byte read with the listing would lose the new read-only bit and show only
    // H.
    EXPECT_EQ(flags(r.snapshots[0], 0), " HR") << "Hide on A.TXT, made read-only since";
    EXPECT_TRUE(is_read_only(tree.root / "A.TXT"));
    EXPECT_TRUE(hidden(tree.root / "A.TXT"));
    EXPECT_EQ(flags(r.snapshots[1], 1), " HR") << "Protect on B.TXT, hidden since";
    EXPECT_TRUE(is_read_only(tree.root / "B.TXT"));
    EXPECT_TRUE(hidden(tree.root / "B.TXT"));
    // Snapshot i was taken with the pointer on entry i, so the cursor is on row 2 for A.TXT and
    // row 3 for B.TXT. Both names stay listed although hidden.
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(listed_names(r.snapshots[i]), (std::vector<std::string>{"A.TXT", "B.TXT"}));
        EXPECT_EQ(r.snapshots[i].cursor_row, 2 + i);
        EXPECT_EQ(r.snapshots[i].cursor_col, 1);
    }
}

}  // namespace
