// Move and Backup: renames into a directory of the same drive, the drive refused before
// anything moves, a name that exists already; archive bits that Backup clears and the host
// brings back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "file_commands_support.hpp"
#include "path_support.hpp"

namespace {

using namespace testing_support;
using namespace listing;
using namespace file_commands;

void build_c(TwoDrives& t) {
    t.tree.file("c/A.TXT", "alpha");
    t.tree.file("c/B.TXT", "bravo");
    t.tree.file("c/Makefile", "all:");
    t.tree.file("c/SUB/S.TXT", "sierra");
}

struct MoveCase {
    const char* name;
    const char* keys;  // from start-up
    Names messages;    // of each snapshot but the last
    Files c_afterwards;
    Names left_afterwards;
};

class MoveScopes : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveScopes, MovesWhatTheScopeAndTheAnswersSay) {
    const MoveCase& c = GetParam();
    TwoDrives t;
    build_c(t);
    SessionResult r = run_session(t.options(), std::string(c.keys) + "<screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    expect_messages(r, c.messages);
    EXPECT_EQ(host_files(t.tree, "c"), c.c_afterwards);
    EXPECT_EQ(listed_names(r.snapshots.back(), 1), c.left_afterwards);
    EXPECT_TRUE(std::filesystem::is_empty(t.d()));
}

const Files UNMOVED = {{"A.TXT", "alpha"}, {"B.TXT", "bravo"}, {"Makefile", "all:"}, {"SUB/S.TXT", "sierra"}};
const Names UNMOVED_LISTED = {"SUB", "A.TXT", "B.TXT", "MAKEFILE"};
const char* const SAME_DRIVE = "Destination path must be on the same drive  Press any key to continue";

INSTANTIATE_TEST_SUITE_P(
    Scopes, MoveScopes,
    ::testing::Values(
        MoveCase{"AllToTheOtherPanelKeepsHostNames", "<F6>C:\\SUB<Enter><Left>ma<screen>y",
                 {"Move ALL files in C:\\ to C:\\SUB\\ ?"},
                 {{"SUB/A.TXT", "alpha"}, {"SUB/B.TXT", "bravo"}, {"SUB/Makefile", "all:"}, {"SUB/S.TXT", "sierra"}},
                 {"SUB"}},
        MoveCase{"MarkedWithATypedPathWithoutDrive", "<Down><Down><F9>mm\\SUB<Enter>", {},
                 {{"A.TXT", "alpha"}, {"SUB/B.TXT", "bravo"}, {"Makefile", "all:"}, {"SUB/S.TXT", "sierra"}},
                 {"SUB", "A.TXT", "MAKEFILE"}},
        MoveCase{"AnotherDriveIsRefusedBeforeAnythingMoves", "<F6>D:\\<Enter><Left><Down><F9>mmy<screen> ",
                 {SAME_DRIVE}, UNMOVED, UNMOVED_LISTED},
        MoveCase{"ATypedPathOnAnotherDriveIsRefused", "<Down>mcD:\\<Enter><screen> ", {SAME_DRIVE}, UNMOVED,
                 UNMOVED_LISTED},
        MoveCase{"CurrentDirectoryIsRefused", "mc<screen> ", {"Cannot move a directory  Press any key to continue"},
                 UNMOVED, UNMOVED_LISTED},
        MoveCase{"EscAtTheDestinationPrompt", "<Down>mc<Esc>", {}, UNMOVED, UNMOVED_LISTED}),
    [](const ::testing::TestParamInfo<MoveCase>& p) { return std::string(p.param.name); });

TEST(Move, OntoAnExistingNameLeavesBothFilesAndGoesOnWhenAsked) {
    TwoDrives t;
    build_c(t);
    t.tree.file("c/SUB/A.TXT", "old alpha");
    SessionResult r = run_session(t.options(), "<F6>C:\\SUB<Enter><Left><Down><F9><F9>mmy<screen> <screen>y<screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(message(r.snapshots[0]), "C:\\SUB\\A.TXT already exists   Press any key to continue");
    EXPECT_EQ(message(r.snapshots[1]), "Continue with the next file?");
    EXPECT_EQ(t.tree.read("c/A.TXT"), "alpha");
    EXPECT_EQ(t.tree.read("c/SUB/A.TXT"), "old alpha");
    EXPECT_EQ(t.tree.read("c/SUB/B.TXT"), "bravo");
    EXPECT_FALSE(t.tree.exists("c/B.TXT"));
    const machine::Snapshot& s = r.snapshots[2];
    EXPECT_EQ(listed_names(s, 1), (Names{"SUB", "A.TXT", "MAKEFILE"}));
    EXPECT_EQ(entry_attr(s, 1), PLAIN_ROW) << "the source panel was read again: no marks";
    EXPECT_EQ(listed_names(s, 2), (Names{".", "..", "A.TXT", "B.TXT", "S.TXT"}));
}

// A link inside the drive moved to another directory still leads to its file: one with a
// relative target gets the target's path from its new place; an absolute one is kept.
TEST(Move, ALinkMovedStillLeadsToItsFile) {
    struct Case {
        const char* name;
        const char* target;        // relative; null: the file's absolute host path
        const char* target_after;  // null: as before
    };
    const Case cases[] = {
        {"a relative target beside it", "readme.txt", "../readme.txt"},
        {"a relative target below it", "SUB/DEEP/deep.txt", "DEEP/deep.txt"},
        {"a link to a link stays one", "mid.txt", "../mid.txt"},
        {"a target through a climb", "SUB/DEEP/../../readme.txt", "../readme.txt"},
        {"an absolute target", nullptr, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TwoDrives t;
        t.tree.file("c/readme.txt", "r");
        t.tree.file("c/SUB/DEEP/deep.txt", "deep");
        std::filesystem::create_symlink("SUB/DEEP/deep.txt", t.c() / "mid.txt");
        std::string target = k.target ? k.target : (t.c() / "readme.txt").string();
        std::filesystem::create_symlink(target, t.c() / "link.txt");
        std::string content = t.tree.read("c/link.txt");
        // SUB, LINK.TXT, MID.TXT, README.TXT
        SessionResult r = run_session(t.options(), "<F6>C:\\SUB<Enter><Left><Down>mcy<screen>q");
        ASSERT_EQ(r.status, 0) << r.message;
        EXPECT_FALSE(std::filesystem::is_symlink(t.c() / "link.txt"));
        ASSERT_TRUE(std::filesystem::is_symlink(t.c() / "SUB/link.txt"));
        EXPECT_EQ(std::filesystem::read_symlink(t.c() / "SUB/link.txt").string(), k.target_after ? k.target_after : target);
        EXPECT_EQ(t.tree.read("c/SUB/link.txt"), content);
        EXPECT_EQ(listed_names(r.snapshots.back(), 2), (Names{".", "..", "DEEP", "LINK.TXT"}));
    }
}

// A link moved away and back has its own words again; a file renamed later, in a command of
// its own, takes no link with it.
TEST(Move, ALinkMovedBackAndAFileRenamedLater) {
    TwoDrives t;
    t.tree.file("c/readme.txt", "r");
    t.tree.dir("c/SUB");
    std::filesystem::create_symlink("readme.txt", t.c() / "link.txt");
    // C:\ lists SUB, LINK.TXT, README.TXT; C:\SUB on the right lists ., .. and then LINK.TXT.
    SessionResult r = run_session(t.options(), "<F6>C:\\SUB<Enter><Left><Down>mcy<Right><Down><Down>mcy<screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_TRUE(std::filesystem::is_symlink(t.c() / "link.txt"));
    EXPECT_EQ(std::filesystem::read_symlink(t.c() / "link.txt").string(), "readme.txt");

    TwoDrives u;
    u.tree.file("c/file.txt", "f");
    u.tree.dir("c/SUB");
    std::filesystem::create_symlink("file.txt", u.c() / "lnk.txt");
    // Both moved to SUB in one batch, then SUB\FILE.TXT renamed to Y.TXT there.
    r = run_session(u.options(), "<F6>C:\\SUB<Enter><Left>may<Right><Down><Down>ry.txt<Enter><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_TRUE(std::filesystem::is_symlink(u.c() / "SUB/lnk.txt"));
    EXPECT_EQ(std::filesystem::read_symlink(u.c() / "SUB/lnk.txt").string(), "file.txt");
    EXPECT_EQ(u.tree.read("c/SUB/y.txt"), "f");

    // A question in the middle of the batch (a name that exists there) does not end it.
    TwoDrives v;
    v.tree.file("c/S/Z.TXT", "z");
    v.tree.file("c/S/B.TXT", "b");
    v.tree.file("c/D/B.TXT", "other b");
    std::filesystem::create_symlink("Z.TXT", v.c() / "S/A_LINK");
    r = run_session(v.options(), "<F5>C:\\S<Enter>maC:\\D<Enter>xy<screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_TRUE(std::filesystem::is_symlink(v.c() / "D/A_LINK"));
    EXPECT_EQ(std::filesystem::read_symlink(v.c() / "D/A_LINK").string(), "Z.TXT");
    EXPECT_EQ(v.tree.read("c/D/A_LINK"), "z");
    EXPECT_EQ(v.tree.read("c/D/B.TXT"), "other b");
}

// Links moved in one batch with the files they lead to still lead to them, whatever the order
// the names come in: a link to its neighbour, and a chain of two links.
TEST(Move, LinksMovedWithTheirFilesStillLeadToThem) {
    struct Link {
        const char* host;
        const char* target;
    };
    struct Case {
        const char* name;
        std::vector<Link> links;  // beside file.txt in C's root; all go to SUB
        std::vector<Link> afterwards;
    };
    const Case cases[] = {
        {"links before and after their file", {{"alnk.txt", "file.txt"}, {"lnk.txt", "file.txt"}},
         {{"alnk.txt", "file.txt"}, {"lnk.txt", "file.txt"}}},
        {"a chain", {{"chain.txt", "rel.txt"}, {"rel.txt", "file.txt"}},
         {{"chain.txt", "rel.txt"}, {"rel.txt", "file.txt"}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TwoDrives t;
        t.tree.file("c/file.txt", "f");
        t.tree.dir("c/SUB");
        for (const Link& l : k.links) std::filesystem::create_symlink(l.target, t.c() / l.host);
        SessionResult r = run_session(t.options(), "<F6>C:\\SUB<Enter><Left>may<screen>q");
        ASSERT_EQ(r.status, 0) << r.message;
        EXPECT_EQ(t.tree.read("c/SUB/file.txt"), "f");
        for (const Link& l : k.afterwards) {
            SCOPED_TRACE(l.host);
            std::filesystem::path moved = t.c() / "SUB" / l.host;
            ASSERT_TRUE(std::filesystem::is_symlink(moved));
            EXPECT_EQ(std::filesystem::read_symlink(moved).string(), l.target);
            EXPECT_EQ(t.tree.read(std::string("c/SUB/") + l.host), "f");
        }
    }
}

// Both case twins marked and moved: the second keeps its listed name after the first has gone,
// and its host name where it takes that name beside the first.
TEST(Move, MarkedCaseTwinsBothMoveWithTheirHostNames) {
    TwoDrives t;
    t.tree.file("c/README.TXT", "upper");
    t.tree.file("c/Readme.txt", "mixed");
    t.tree.dir("c/SUB");
    // SUB, README.TXT, REA~PG6Y.TXT
    SessionResult r = run_session(t.options(), "<F6>C:\\SUB<Enter><Left><Down><F9><F9>mmy<screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(host_files(t.tree, "c"), (Files{{"SUB/README.TXT", "upper"}, {"SUB/Readme.txt", "mixed"}}));
    EXPECT_EQ(listed_names(r.snapshots[0], 2), (Names{".", "..", "README.TXT", "REA~PG6Y.TXT"}));
}

// The second Backup finds no archive bit and copies nothing; a file edited on the host
// counts as changed again once the directory is read afresh.
TEST(Backup, SecondBackupCopiesNothingAHostEditIsCopiedAgain) {
    TwoDrives t;
    t.tree.file("c/A.TXT", "alpha");
    t.tree.file("c/B.TXT", "bravo");
    t.tree.dir("c/SUB");
    SessionResult r = run_parted_session(
        t.options(),
        {{nullptr, "<F6>D:\\<Enter><Left>b<screen>y<screen>"},
         {[&] { t.tree.file("d/A.TXT", "the backup, changed"); }, "by<screen>"},
         {[&] {
              t.tree.file("c/B.TXT", "bravo, edited");
              struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
              ::utimensat(AT_FDCWD, (t.c() / "B.TXT").c_str(), later, 0);
          },
          "<F5>C:\\<Enter>by<screen>q"}});
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(message(r.snapshots[0]), "Backup C:\\ to D:\\ ?");
    EXPECT_EQ(listed_names(r.snapshots[1], 2), (Names{"A.TXT", "B.TXT"}));
    EXPECT_FALSE(host_archive(t.c() / "A.TXT"));
    EXPECT_EQ(t.tree.read("d/A.TXT"), "the backup, changed") << "the second Backup copied nothing";
    EXPECT_EQ(t.tree.read("d/B.TXT"), "bravo, edited");
    EXPECT_FALSE(host_archive(t.c() / "B.TXT"));
}

// Backup takes each file's attribute byte from DOS as it comes to it, not from the listing: a
// file edited on the host since is backed up again at once, a chmod made since stays (the byte
// written back keeps it), and a file gone since fails as its copy does.
TEST(Backup, WhatTheHostDidSinceTheListingCounts) {
    struct Case {
        const char* name;
        const char* first;  // keys up to the host's change
        std::function<void(TwoDrives&)> change;
        const char* then;  // to the first snapshot; "q" and a last snapshot are added
        std::vector<std::string> messages;
        Files d_afterwards;
        bool a_read_only, b_archive;
    };
    auto edit = [](TwoDrives& t) {
        t.tree.file("c/A.TXT", "alpha, edited");
        struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
        ::utimensat(AT_FDCWD, (t.c() / "A.TXT").c_str(), later, 0);
        t.tree.file("d/B.TXT", "the backup, changed");
    };
    const Case cases[] = {
        {"edited after a Backup", "<F6>D:\\<Enter><Left>by", edit, "by", {},
         {{"A.TXT", "alpha, edited"}, {"B.TXT", "the backup, changed"}}, false, false},
        {"made read-only after the listing", "<F6>D:\\<Enter><Left>",
         [](TwoDrives& t) { make_read_only(t.c() / "A.TXT"); }, "by", {},
         {{"A.TXT", "alpha"}, {"B.TXT", "bravo"}}, true, false},
        {"removed after the listing", "<F6>D:\\<Enter><Left>",
         [](TwoDrives& t) { std::filesystem::remove(t.c() / "A.TXT"); }, "by<screen> <screen> ",
         {"Cannot open C:\\A.TXT  Press any key to continue", "Backup operation aborted  Press any key to continue"},
         {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoDrives t;
        t.tree.file("c/A.TXT", "alpha");
        t.tree.file("c/B.TXT", "bravo");
        SessionResult r = run_parted_session(
            t.options(), {{nullptr, c.first}, {[&] { c.change(t); }, std::string(c.then) + "<screen>q"}});
        ASSERT_EQ(r.status, 0) << r.message;
        expect_messages(r, c.messages);
        EXPECT_EQ(host_files(t.tree, "d"), c.d_afterwards);
        if (t.tree.exists("c/A.TXT")) {
            EXPECT_FALSE(host_archive(t.c() / "A.TXT"));
            EXPECT_EQ(is_read_only(t.c() / "A.TXT"), c.a_read_only);
        }
        EXPECT_EQ(host_archive(t.c() / "B.TXT"), c.b_archive);
        const machine::Snapshot& s = r.snapshots.back();
        EXPECT_EQ(message(s), "cLearmarks  View  Edit  Copy  Delete  Move  Rename  Backup  eXecute  Shell  Quit");
        EXPECT_EQ(listed_names(s, 1), (Names{"A.TXT", "B.TXT"})) << "the source panel is not read again";
        Names backed_up;
        for (const auto& [name, contents] : c.d_afterwards) backed_up.push_back(name);
        EXPECT_EQ(listed_names(s, 2), backed_up) << "the right panel was read again";
        EXPECT_EQ(s.cursor_row, 2);
        EXPECT_EQ(s.cursor_col, 1);
    }
}

// What no one can open (a link that dangles or leads outside, a FIFO) has no archive bit:
// Backup passes it by and backs up the rest, again and again.
TEST(Backup, PassesByWhatCannotBeOpened) {
    TwoDrives t;
    t.tree.file("c/A.TXT", "alpha");
    t.tree.file("outside.txt", "outside");
    std::filesystem::create_symlink("nowhere", t.c() / "DANGLING");
    std::filesystem::create_symlink(t.tree.root / "outside.txt", t.c() / "OUT.LNK");
    ASSERT_EQ(::mkfifo((t.c() / "PIPE").c_str(), 0644), 0);
    SessionResult r = run_parted_session(
        t.options(), {{nullptr, "<F6>D:\\<Enter><Left>by<screen>"},
                      {[&] { t.tree.file("c/A.TXT", "alpha, edited"); }, "<F5>C:\\<Enter>by<screen>q"}});
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 2u);
    for (const machine::Snapshot& s : r.snapshots) EXPECT_EQ(message(s).find("Cannot open"), std::string::npos) << message(s);
    EXPECT_EQ(host_files(t.tree, "d"), (Files{{"A.TXT", "alpha, edited"}}));
    EXPECT_FALSE(host_archive(t.c() / "A.TXT"));
}

}  // namespace
