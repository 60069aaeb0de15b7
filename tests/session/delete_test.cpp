// Delete: the set scopes with their question and the protection question, the current entry
// as a file or a directory, and the pointer on the row a deletion leaves empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "file_commands_support.hpp"
#include "support/panel_invariants.hpp"

namespace {

using namespace testing_support;
using namespace listing;
using namespace file_commands;

// Drives Delete with key scripts over a temporary tree, then compares the listing on screen and
// the files left on the host with what is expected. The parameterized cases share one tree and
// differ in scope, answer and outcome; the separate tests build their own trees for protected
// files, directories and the empty row. The <screen> keys in a script decide which snapshot holds
// a question and which a result, so adding one shifts the indices in the checks.
struct DeleteCase {
    const char* name;
    const char* keys;  // after start-up; a <screen> before the last key shows the question asked
    const char* question;
    Names listed;      // afterwards
    Files left;        // host files afterwards
};

class DeleteSet : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(DeleteSet, AsksOnceAndLeavesWhatThePartSays) {
    const DeleteCase& c = GetParam();
    TempTree tree;
    tree.dir("SUB");
    tree.file("SUB/KEEP", "k");
    tree.file("A.TXT", "a");
    tree.file("B.TXT", "b");
    tree.file("C.TXT", "c");
    // The case's own <screen> catches the question and the one added here the result, hence
    // exactly two snapshots.
    SessionResult r = run_session(drive_c(tree.root), std::string(c.keys) + "<screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 2u);
    EXPECT_EQ(message(r.snapshots[0]), c.question);
    EXPECT_EQ(listed_names(r.snapshots[1]), c.listed);
    EXPECT_EQ(host_files(tree), c.left);
}

// The tree untouched, for cases that delete nothing. It holds files only, so SUB shows through
// SUB/KEEP.
const Files ALL_FILES = {{"A.TXT", "a"}, {"B.TXT", "b"}, {"C.TXT", "c"}, {"SUB/KEEP", "k"}};

// SUB is listed first, so <Down> leads to A.TXT. All needs that step too: on a directory with no
// marks, d skips the scope menu and asks about the directory. In the first case F9 marks A.TXT and
// moves on, the second F9 marks B.TXT, and the question counts 2.
INSTANTIATE_TEST_SUITE_P(
    Scopes, DeleteSet,
    ::testing::Values(
        DeleteCase{"TwoAdjacentMarkedFilesBothGo", "<Down><F9><F9>dm<screen>y",
                   "Delete   2 marked items from C:\\ ?", {"SUB", "C.TXT"}, {{"C.TXT", "c"}, {"SUB/KEEP", "k"}}},
        DeleteCase{"AllLeavesSubdirectories", "<Down>da<screen>y", "Delete ALL items from C:\\ ?", {"SUB"},
                   {{"SUB/KEEP", "k"}}},
        DeleteCase{"NoToTheSetQuestionDeletesNothing", "<Down><F9>dm<screen>n",
                   "Delete   1 marked items from C:\\ ?", {"SUB", "A.TXT", "B.TXT", "C.TXT"}, ALL_FILES},
        DeleteCase{"EscInTheScopeMenu", "<Down>d<screen><Esc>", "Current entry              All",
                   {"SUB", "A.TXT", "B.TXT", "C.TXT"}, ALL_FILES},
        DeleteCase{"CurrentFile", "<Down><Down>dc<screen>y", "Delete C:\\B.TXT ?", {"SUB", "A.TXT", "C.TXT"},
                   {{"A.TXT", "a"}, {"C.TXT", "c"}, {"SUB/KEEP", "k"}}}),
    [](const ::testing::TestParamInfo<DeleteCase>& p) { return std::string(p.param.name); });

TEST(Delete, CurrentFileIsConfirmedByNameAndGoes) {
    TempTree tree;
    tree.file("A.TXT", "a");
    make_read_only(tree.file("RO", "r"));
    // One y is enough here, where a set would ask again about the protected file. RO leaves row 1,
    // which is then below A.TXT, the one entry left.
    SessionResult r = run_session(drive_c(tree.root), "<Down>dc<screen>y<screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(message(r.snapshots[0]), "Delete C:\\RO. ?") << "a protected current file asks only this";
    EXPECT_FALSE(tree.exists("RO"));
    EXPECT_EQ(listed_names(r.snapshots[1]), Names{"A.TXT"});
    EXPECT_EQ(pointer_row(r.snapshots[1]), 1) << "the pointer stays on the row the entry left";
}

TEST(Delete, ProtectedFileInAMarkedSetAsksAndStaysMarkedOnNo) {
    TempTree tree;
    tree.file("A.TXT", "a");
    make_read_only(tree.file("B.TXT", "b"));
    tree.file("C.TXT", "c");
    // Three F9 mark all three files and y accepts the set. A.TXT goes unasked, n spares B.TXT, and
    // C.TXT still goes: a refusal skips one file and does not end the command.
    SessionResult r = run_session(drive_c(tree.root), "<F9><F9><F9>dmy<screen>n<screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(message(r.snapshots[0]), "C:\\B.TXT is protected. Delete it?");
    EXPECT_EQ(host_files(tree), (Files{{"B.TXT", "b"}}));
    EXPECT_TRUE(is_read_only(tree.root / "B.TXT"));
    EXPECT_EQ(listed_names(r.snapshots[1]), Names{"B.TXT"});
    EXPECT_EQ(entry_attr(r.snapshots[1], 0), MARKED_ROW) << "a refused file keeps its mark";
    EXPECT_EQ(pointer_row(r.snapshots[1]), 0);
}

// The panel's records hold at each question of a set, with the pointer below files already
// gone: on the last entry (a later page), and on the last row of the first page.
TEST(Delete, RecordsHoldAtTheQuestionsOfASet) {
    for (const char* to_the_end : {"<C-End>", "<End>"}) {
        SCOPED_TRACE(to_the_end);
        TempTree tree;
        for (int i = 0; i < 25; ++i) make_read_only(tree.file("F" + std::to_string(10 + i) + ".TXT", "f"));
        // The script ends at the third question, after two files have gone.
        SessionResult r = run_session(drive_c(tree.root), std::string(to_the_end) + "dayyy");
        ASSERT_EQ(r.status, 3) << r.message;
        EXPECT_EQ(panel_invariant_fault(r.machine), "");
        EXPECT_EQ(host_files(tree).size(), 23u);
    }
}

TEST(Delete, ProtectedFileInASetGoesOnYes) {
    TempTree tree;
    make_read_only(tree.file("A.TXT", "a"));
    tree.file("B.TXT", "b");
    SessionResult r = run_session(drive_c(tree.root), "day<screen>y<screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(message(r.snapshots[0]), "C:\\A.TXT is protected. Delete it?");
    EXPECT_TRUE(host_files(tree).empty());
    EXPECT_TRUE(listed_names(r.snapshots[1]).empty());
}

// No scope letter follows d here. Once EMPTY is gone, FULL moves up to row 0 under the pointer, so
// the second d asks about it without a move; <Esc> is the key that dismisses the refusal.
TEST(Delete, CurrentDirectoryWithoutMarksGoesStraightToItsQuestion) {
    TempTree tree;
    tree.dir("EMPTY");
    tree.file("FULL/F", "f");
    tree.file("A.TXT", "a");
    // EMPTY then FULL: DOS order, directories first.
    SessionResult r = run_session(drive_c(tree.root), "d<screen>y<screen>d<screen>y<screen><Esc>q");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(message(r.snapshots[0]), "Delete C:\\EMPTY. Directory ?");
    EXPECT_FALSE(tree.exists("EMPTY"));
    EXPECT_EQ(listed_names(r.snapshots[1]), (Names{"FULL", "A.TXT"}));
    EXPECT_EQ(pointer_row(r.snapshots[1]), 0);
    EXPECT_EQ(message(r.snapshots[2]), "Delete C:\\FULL. Directory ?");
    EXPECT_EQ(message(r.snapshots[3]), "Sorry, this directory must contain files...  Press any key to continue");
    EXPECT_EQ(tree.read("FULL/F"), "f");
}

// After the last entry goes the pointer rests on the empty row: every command on the current
// entry does nothing there, and Up brings it back to the new last entry.
TEST(Delete, TheEmptyRowAfterTheLastDeletionIsNoEntry) {
    TempTree tree;
    tree.file("A.TXT", "a");
    tree.file("B.TXT", "b");
    // After dcy removes B.TXT, each command is followed by c for the current entry: dc, <S-F3>c,
    // <S-F5>c, mc and cc. Whole screens are compared, so a menu or message left open would fail
    // the test too.
    SessionResult r = run_session(drive_c(tree.root),
                                  "<Down>dcy<screen>dc<S-F3>c<S-F5>cmccc<screen><Up><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(listed_names(r.snapshots[0]), Names{"A.TXT"});
    EXPECT_EQ(pointer_row(r.snapshots[0]), 1);
    EXPECT_EQ(r.snapshots[1].rows, r.snapshots[0].rows) << "Delete, Hide, Protect, Move and Copy did nothing";
    EXPECT_EQ(host_files(tree), (Files{{"A.TXT", "a"}}));
    EXPECT_FALSE(is_read_only(tree.root / "A.TXT"));
    EXPECT_EQ(pointer_row(r.snapshots[2]), 0);
}

// Case twins: README.TXT keeps the plain name, Readme.txt shows under its alias. Deleting one
// in the middle of a command leaves the other its listed name.
TEST(DeleteTwins, AllDeletesBothTwins) {
    TempTree tree;
    tree.file("README.TXT", "upper");
    tree.file("Readme.txt", "mixed");
    tree.file("Z.TXT", "z");
    SessionResult r = run_session(drive_c(tree.root), "<screen>day<screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 2u);
    EXPECT_EQ(listed_names(r.snapshots[0]), (Names{"README.TXT", "REA~PG6Y.TXT", "Z.TXT"}));
    EXPECT_EQ(message(r.snapshots[1]).find("Can't"), std::string::npos) << message(r.snapshots[1]);
    EXPECT_TRUE(host_files(tree).empty());
    EXPECT_TRUE(listed_names(r.snapshots[1]).empty());
}

// Another program removes or adds a case twin between the listing and the key: Delete acts on
// the file the panel showed under that name, or on none.
TEST(DeleteTwins, ATwinRemovedOrAddedAfterTheListing) {
    struct Case {
        const char* name;
        Files before;
        std::function<void(TempTree&)> meanwhile;
        const char* said;  // after the answer; empty: nothing, the main menu
        Files afterwards;
    };
    const std::string MENU = "cLearmarks  View  Edit  Copy  Delete  Move  Rename  Backup  eXecute  Shell  Quit";
    const Case cases[] = {
        {"the listed file removed: its twin stays", {{"README.TXT", "upper"}, {"Readme.txt", "mixed"}},
         [](TempTree& t) { std::filesystem::remove(t.root / "README.TXT"); },
         "Sorry, this one will not go...  Press any key to continue", {{"Readme.txt", "mixed"}}},
        {"a twin added: the listed file goes", {{"Readme.txt", "mixed"}},
         [](TempTree& t) { t.file("README.TXT", "upper"); }, "", {{"README.TXT", "upper"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        for (const auto& [name, text] : c.before) tree.file(name, text);
        // The pointer rests on the first entry, README.TXT.
        std::string rest = std::string("dcy<screen>") + (*c.said ? " q" : "q");
        SessionResult r = run_parted_session(drive_c(tree.root), {{nullptr, "<screen>"},
                                                                  {[&] { c.meanwhile(tree); }, rest}});
        ASSERT_EQ(r.status, 0) << r.message;
        ASSERT_EQ(r.snapshots.size(), 2u);
        EXPECT_EQ(listed_names(r.snapshots[0]).front(), "README.TXT");
        EXPECT_EQ(message(r.snapshots[1]), *c.said ? c.said : MENU);
        EXPECT_EQ(host_files(tree), c.afterwards);
    }
}

// The same after the other panel has been through many directories (more than the kernel
// keeps listings of): the panel's names still hold.
TEST(DeleteTwins, TheListedFileRemovedAfterTheOtherPanelWentThroughManyDirectories) {
    TwoDrives t;
    t.tree.file("c/README.TXT", "upper");
    t.tree.file("c/Readme.txt", "mixed");
    std::string browse;
    for (int i = 0; i < 300; ++i) {
        std::string name = "D" + std::to_string(100 + i);
        t.tree.dir("d/" + name);
        browse += "<F6>D:\\" + name + "<Enter>";
    }
    SessionResult r = run_parted_session(
        t.options(), {{nullptr, "<screen>" + browse + "<Left>"},
                      {[&] { std::filesystem::remove(t.c() / "README.TXT"); }, "dcy<screen> q"}});
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 2u);
    EXPECT_EQ(listed_names(r.snapshots[0]).front(), "README.TXT");
    EXPECT_EQ(message(r.snapshots[1]), "Sorry, this one will not go...  Press any key to continue");
    EXPECT_EQ(host_files(t.tree, "c"), (Files{{"Readme.txt", "mixed"}}));
}

}  // namespace
