// Make directory (F10) and Rename (R) in whole sessions: their prompts and messages, and the
// host directories afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing_support.hpp"
#include "path_support.hpp"
#include "support/session.hpp"

namespace {

using namespace testing_support;
using namespace paths;
using listing::entry_attr;
using listing::listed_names;
using listing::pointer_row;


// What a session did to the host: entries that appeared and entries that went, beside or
// outside the drives.
struct HostChange {
    std::vector<std::string> added, removed;
};

// Only the paths are compared, so an entry whose contents changed appears in neither list.
// TreeState is a sorted map, so both lists come out in path order, and the expected lists in the
// cases have to be written in that order too. Renaming SUB to sub2 gives c/sub2, c/sub2/DEEP and
// c/sub2/F.TXT as added, with the three old paths in the same order as removed.
HostChange change_between(const TreeState& before, const TreeState& after) {
    HostChange c;
    for (const auto& [path, what] : after)
        if (!before.count(path)) c.added.push_back(path);
    for (const auto& [path, what] : before)
        if (!after.count(path)) c.removed.push_back(path);
    return c;
}

struct EditCase {
    const char* name;
    const char* cwd;
    // A case that ends in a "Press any key" message needs one more key, here x, after its
    // <screen>; otherwise the added q would answer the message instead of ending the session.
    std::string keys;             // with one <screen> where the message is checked; q is added
    std::string shown;  // the message line then
    // Host paths below the tree's root, in order: a rename's i-th added is its i-th removed.
    std::vector<std::string> added, removed;
};

// Each case builds its own Drives, so a directory made or renamed by one case cannot influence the
// next. A failed ASSERT returns from this function, which skips the cases after it; a failed
// EXPECT lets them run.
void run_cases(const std::vector<EditCase>& cases) {
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        Drives drives;
        TreeState before = tree_state(drives.tree.root);
        SessionResult r = run_session(drives.options(c.cwd), c.keys + "q");
        ASSERT_EQ(r.status, 0) << r.message;
        ASSERT_FALSE(r.snapshots.empty());
        EXPECT_EQ(message(r.snapshots.front()), c.shown);
        TreeState after = tree_state(drives.tree.root);
        HostChange change = change_between(before, after);
        EXPECT_EQ(change.added, c.added);
        EXPECT_EQ(change.removed, c.removed);
        // Entries present both before and after must have the same description. Those that went
        // are skipped, because at() throws on a missing key and the removed list has covered them
        // already. For a directory the description holds only its mode: making c/newdir changes
        // the modification time of c's directory, and that must not count as a difference.
        for (const auto& [path, what] : before) {
            if (!after.count(path)) continue;
            EXPECT_EQ(after.at(path), what) << path << " is as it was";
        }
        // A renamed entry keeps its contents, date and attributes.
        if (!c.removed.empty() && change.added.size() == c.removed.size() && change.removed == c.removed) {
            // The condition above keeps the lookups in range: the lists have equal length, and the
            // expected removed paths are the ones that really went, so neither at() can throw. For
            // SUB renamed to sub2, index 2 compares c/sub2/F.TXT with the former c/SUB/F.TXT,
            // including contents, time, mode and attributes.
            for (size_t i = 0; i < c.removed.size(); ++i)
                EXPECT_EQ(after.at(change.added[i]), before.at(c.removed[i])) << c.removed[i];
        }
    }
}

// New names reach the host in lower case, while existing directories on the way keep their
// spelling: D:\WORK\MADE becomes d/WORK/made. Existing names match without regard to case, so
// readme collides with README. In the first case the snapshot is taken at the prompt, before
// Enter, and the directory is checked after the session has ended.
TEST(MakeDirectory, MadeWhereTypedOrRefusedWithItsMessage) {
    // The same message also answers an empty name, a missing parent and a path that leaves the
    // drive; only a bad drive letter has its own.
    const std::string exists = "Directory already exists  Press any key to continue";
    run_cases({
        {"a name in the panel's directory", "", "<F10>newdir<screen><Enter>", "Enter path - newdir", {"c/newdir"}, {}},
        {"a path on another drive", "", "<F10>D:\\WORK\\MADE<Enter><screen>", "cLearmarks  View  Edit  Copy  Delete  Move  Rename  Backup  eXecute  Shell  Quit",
         {"d/WORK/made"}, {}},
        {"relative to a sub-directory", "SUB", "<F10>DEEP\\NEW<Enter><screen>",
         "cLearmarks  View  Edit  Copy  Delete  Move  Rename  Backup  eXecute  Shell  Quit", {"c/SUB/DEEP/new"}, {}},
        {"an existing name", "", "<F10>SUB<Enter><screen>x", exists, {}, {}},
        {"an existing file's name", "", "<F10>readme<Enter><screen>x", exists, {}, {}},
        {"an empty answer", "", "<F10><Enter><screen>x", exists, {}, {}},
        {"a missing parent", "", "<F10>NOPE\\NEW<Enter><screen>x", exists, {}, {}},
        {"an unknown drive", "", "<F10>Q:\\NEW<Enter><screen>x", "Invalid Drive   Press any key to continue", {}, {}},
        {"a character that names no drive", "", "<F10>@:\\NEW<Enter><screen>x", "Invalid Drive   Press any key to continue", {}, {}},
        {"above the root", "", "<F10>\\..\\MADE<Enter><screen>x", exists, {}, {}},
        {"through a link that leaves the drive", "", "<F10>OUT\\MADE<Enter><screen>x", exists, {}, {}},
        {"Esc", "", "<F10>NEW<Esc><screen>", "cLearmarks  View  Edit  Copy  Delete  Move  Rename  Backup  eXecute  Shell  Quit",
         {}, {}},
    });
}

TEST(MakeDirectory, BothListingsAreReadAgainWithoutMarksFromTheirFirstEntry) {
    Drives drives;
    SessionResult r = run_session(drives.options(), "<F6>C:\\SUB<Enter><C-End><F9><screen><Left><End><F10>OTHER\\X<Enter><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 2u);
    EXPECT_EQ(entry_attr(r.snapshots[0], 3, 2), MARKED_ROW) << "F.TXT marked on the right";
    const machine::Snapshot& s = r.snapshots[1];
    for (int w : {1, 2}) {
        SCOPED_TRACE(w);
        EXPECT_EQ(pointer_row(s, w), 0);
        for (int row = 0; row < 5; ++row) EXPECT_NE(entry_attr(s, row, w), MARKED_ROW);
    }
    // Without marks the text "disk left" starts at column 21 of the status line. With marks those
    // nine columns would hold three blanks and "marked", so this shows that the marked total is
    // gone as well as the row colours.
    EXPECT_EQ(listing::status_line(s, 2).substr(21, 9), "disk left");
    EXPECT_EQ(s.cursor_row, 2) << "the left panel is current again";
    EXPECT_EQ(s.cursor_col, 1);
    EXPECT_TRUE(drives.tree.exists("c/OTHER/x"));
}

TEST(MakeDirectory, ThePanelShowsTheNewDirectory) {
    Drives drives;
    SessionResult r = run_session(drives.options("SUB"), "<F10>new<Enter><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    // Directories come before files, so NEW follows DEEP and precedes F.TXT. The panel shows the
    // name in upper case.
    EXPECT_EQ((std::vector<std::string>{".", "..", "DEEP", "NEW", "F.TXT"}), listed_names(r.snapshots.at(0)));
}

// <C-End> puts the pointer on the last entry, README in C's root and F.TXT in SUB; three <Down>
// from OTHER reach MAKEFILE. A changed name is written in lower case, as in c/SUB/g.txt, but one
// that differs from the old name in nothing but case leaves Makefile as the host spells it.
TEST(Rename, TheCurrentEntryGetsItsNewNameOnTheHost) {
    const std::string refused = "File already exists or invalid path  Press any key to continue";
    // C's root lists OTHER, SUB, then B.TXT, MAKEFILE, OUT and README.
    run_cases({
        {"README's prompt has a trailing dot", "", "<C-End>R<screen>new.txt<Enter>", "Enter new name for C:\\README. -",
         {"c/new.txt"}, {"c/README"}},
        {"a plain name stays in a sub-directory", "SUB", "<C-End>RG.TXT<Enter><screen>",
         "cLearmarks  View  Edit  Copy  Delete  Move  Rename  Backup  eXecute  Shell  Quit", {"c/SUB/g.txt"},
         {"c/SUB/F.TXT"}},
        {"\\OTHER\\NEW.TXT is taken as typed", "", "<C-End>R\\OTHER\\NEW.TXT<Enter><screen>",
         "cLearmarks  View  Edit  Copy  Delete  Move  Rename  Backup  eXecute  Shell  Quit", {"c/OTHER/new.txt"},
         {"c/README"}},
        {"a move that keeps the name keeps the host's spelling", "", "<Down><Down><Down>R\\OTHER\\MAKEFILE<Enter><screen>",
         "cLearmarks  View  Edit  Copy  Delete  Move  Rename  Backup  eXecute  Shell  Quit", {"c/OTHER/Makefile"},
         {"c/Makefile"}},
        {"a directory", "", "<Down>RSUB2<Enter><screen>",
         "cLearmarks  View  Edit  Copy  Delete  Move  Rename  Backup  eXecute  Shell  Quit",
         {"c/sub2", "c/sub2/DEEP", "c/sub2/F.TXT"}, {"c/SUB", "c/SUB/DEEP", "c/SUB/F.TXT"}},
        {"an existing name", "", "<C-End>RB.TXT<Enter><screen>x", refused, {}, {}},
        {"above the root", "", "<C-End>R\\..\\ESCAPED<Enter><screen>x", refused, {}, {}},
        {"up past the root from a sub-directory", "SUB", "<C-End>R..\\..\\ESCAPED<Enter><screen>x", refused, {}, {}},
        {"into a link that leaves the drive", "", "<C-End>ROUT\\ESCAPED<Enter><screen>x", refused, {}, {}},
        {"onto another drive", "", "<C-End>RD:\\WORK\\R.TXT<Enter><screen>x", refused, {}, {}},
        {"Esc", "", "<C-End>Rnew<Esc><screen>",
         "cLearmarks  View  Edit  Copy  Delete  Move  Rename  Backup  eXecute  Shell  Quit", {}, {}},
        {"an empty list: nothing asked", "", "<F6>E:<Enter>R<screen>",
         "cLearmarks  View  Edit  Copy  Delete  Move  Rename  Backup  eXecute  Shell  Quit", {}, {}},
    });
}

TEST(Rename, ThePanelIsReadAgainFromItsFirstEntry) {
    Drives drives;
    // F9 marks README on row 5 and stays there, as it is the last entry. Two <Up> lead to MAKEFILE
    // on row 3, which F9 marks before stepping to row 4. Two marks are therefore set when README
    // is renamed, and neither may survive the new reading.
    SessionResult r = run_session(drives.options(), "<C-End><F9><Up><Up><F9><C-End>RA.TXT<Enter><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    const machine::Snapshot& s = r.snapshots.at(0);
    EXPECT_EQ((std::vector<std::string>{"OTHER", "SUB", "A.TXT", "B.TXT", "MAKEFILE", "OUT"}), listed_names(s));
    EXPECT_EQ(pointer_row(s), 0);
    for (int row = 0; row < 6; ++row) EXPECT_EQ(entry_attr(s, row), PLAIN_ROW) << "no marks";
}

TEST(Rename, TheNewNamesDriveIsTheCurrentDriveAfterwards) {
    struct Case {
        const char* name;
        std::string keys;
        const char* cwd;  // the host directory the run ends in, below the tree's root
    };
    // In the first case the right panel is current and W.TXT is renamed on D. In the second, x
    // answers the refusal before q. In the third, <Left> returns to the panel on C, so \X.TXT
    // renames README there although the right panel still shows D.
    const Case cases[] = {
        {"a rename on D in a panel showing D:\\WORK", "<F6>D:\\WORK<Enter><C-End>RX.TXT<Enter>q", "d/WORK"},
        {"a name on D refused from a panel on C", "<C-End>RD:\\WORK\\X.TXT<Enter>xq", "c"},
        {"a name beginning with a backslash stays on the panel's drive",
         "<F6>D:\\WORK<Enter><Left><C-End>R\\X.TXT<Enter>q", "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drives drives;
        SessionResult r = run_session(drives.options(), c.keys);
        ASSERT_EQ(r.status, 0) << r.message;
        EXPECT_EQ(r.cwd_host_path, (drives.tree.root / c.cwd).string());
    }
}

// A rename answer on another drive selects that drive; afterwards, by key R or by the menu
// item, the panel's directory is the DOS current directory again, so F10 NEW makes C:\NEW,
// which the panel then shows.
TEST(Rename, AnAnswerOnAnotherDriveLeavesThePanelsDirectoryCurrent) {
    struct Case {
        const char* name;
        std::string rename;
    };
    // Six <Tab> lead from cLearmarks over View, Edit, Copy, Delete and Move to Rename. The final x
    // in both cases answers the refusal, so that the <F10> appended below is read as a command.
    const Case cases[] = {
        {"key R", "<C-End>RD:\\WORK\\X.TXT<Enter>x"},
        {"the menu item Rename", "<C-End><Tab><Tab><Tab><Tab><Tab><Tab><Enter>D:\\WORK\\X.TXT<Enter>x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drives drives;
        TreeState before = tree_state(drives.tree.root);
        SessionResult r = run_session(drives.options(), c.rename + "<F10>NEW<Enter><screen>q");
        ASSERT_EQ(r.status, 0) << r.message;
        HostChange change = change_between(before, tree_state(drives.tree.root));
        // Had D stayed current, the relative name NEW would have appeared below d instead. The
        // empty removed list shows that the refused rename left README in place.
        EXPECT_EQ(change.added, std::vector<std::string>{"c/new"});
        EXPECT_EQ(change.removed, std::vector<std::string>{});
        const machine::Snapshot& s = r.snapshots.at(0);
        EXPECT_EQ(listed_names(s), (std::vector<std::string>{"NEW", "OTHER", "SUB", "B.TXT", "MAKEFILE", "OUT", "README"}));
        EXPECT_EQ(pointer_row(s), 0);
        EXPECT_EQ(s.cursor_row, 2);
        EXPECT_EQ(s.cursor_col, 1);
        EXPECT_EQ(r.cwd_host_path, drives.c().string());
    }
}

TEST(Rename, ANameWithItsFirstBackslashThirdSelectsNoDrive) {
    // AB\NEW.TXT counts as absolute, yet names no drive: A, here a drive with no disk in it, is
    // not selected, and the name lies in the current directory.
    Drives drives;
    drives.tree.dir("c/AB");
    // No directory floppy is created in the tree, so drive A is mapped to a host path that does
    // not exist.
    SessionResult r = run_session(drives.options("", {"--drive", "A=" + (drives.tree.root / "floppy").string()}),
                                  "<C-End>RAB\\NEW.TXT<Enter><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(message(r.snapshots.at(0)), "cLearmarks  View  Edit  Copy  Delete  Move  Rename  Backup  eXecute  Shell  Quit");
    // The contents of README under the new path prove that the file itself was moved there.
    EXPECT_EQ(drives.tree.read("c/AB/new.txt"), "read me");
    EXPECT_EQ(r.cwd_host_path, drives.c().string());
}

TEST(Rename, ANameTooLongForTheAnswerIsRefused) {
    // A panel path of 66 characters and a 14-character name need 81 bytes: more than 80.
    Drives drives;
    std::string deep;
    for (char c = 'A'; c < 'A' + 7; ++c) deep += std::string(deep.empty() ? "" : "/") + std::string(8, c);
    drives.tree.file("c/" + deep + "/F.TXT", "f");
    TreeState before = tree_state(drives.tree.root);
    SessionResult r = run_session(drives.options(deep), "<C-End>RABCDEFGHIJKLMN<Enter><screen>xq");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(message(r.snapshots.at(0)), "File already exists or invalid path  Press any key to continue");
    // Comparing the whole maps also catches changed contents, times or attributes, which a
    // comparison of names would miss.
    EXPECT_EQ(tree_state(drives.tree.root), before);
}

}  // namespace
