// The path prompts in whole sessions: line input at "New path ? ", the path check of F5 and
// F6, and F3/F4 on the current entry.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

#include "program/core/startup.hpp"
#include "listing_support.hpp"
#include "machine/loader.hpp"
#include "path_support.hpp"
#include "program/platform/stack_frame.hpp"
#include "support/session.hpp"

namespace {

using namespace testing_support;
using namespace paths;
using listing::entry_attr;
using listing::listed_names;
using listing::pointer_row;

// The right panel's title row holds this text until a directory is opened there. Cases expect it
// after a refused or abandoned F6 or F4 to show that the panel was left as it was.
const char* const NOTICE_TITLE = "Duodir.EXE vs 4.05";

// A session with one check at its first snapshot (the message line) and the titles at its last.
struct PromptCase {
    const char* name;
    const char* cwd;    // below C's root
    // After a refusal x answers the message and the path is asked for again, so such a case needs
    // <Esc> or an acceptable path before the added q can end the session.
    std::string keys;   // with at least one <screen>; q is added
    std::string first;  // the message line at the first snapshot; empty: not checked
    const char* left;   // the titles at the last snapshot
    const char* right;
};

// With a single <screen> the first and last snapshots are the same one, and the message line and
// titles are then checked together. The check for an empty list must come before front() and
// back(), which are undefined on an empty vector.
void run_cases(const std::vector<PromptCase>& cases) {
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(c.name);
        Drives drives;
        SessionResult r = run_session(drives.options(c.cwd), c.keys + "q");
        ASSERT_EQ(r.status, 0) << r.message;
        ASSERT_FALSE(r.snapshots.empty());
        if (!c.first.empty()) {
            EXPECT_EQ(message(r.snapshots.front()), c.first);
        }
        EXPECT_EQ(title(r.snapshots.back(), 1), c.left);
        EXPECT_EQ(title(r.snapshots.back(), 2), c.right);
        // SECRET is the one entry of OUTSIDE, so its name on any row of any snapshot would mean
        // that the link OUT or a path above the root had been followed.
        EXPECT_FALSE(anywhere(r, "SECRET")) << "nothing outside the drives is shown";
    }
}

TEST(PathPrompts, LineInputAtTheNewPathPrompt) {
    // 65 characters that name SUB; a 66th starts the line over.
    const std::string sub65 = "SUB" + [] { std::string s; for (int i = 0; i < 31; ++i) s += "\\."; return s; }();
    // In the second case the 66th character is dropped along with the line: the prompt is blank,
    // and SUB typed next is accepted by itself. In the third, <BS> removes the X, the keys between
    // U and B add nothing, and SUB remains.
    run_cases({
        {"65 characters are kept", "", "<F6>" + sub65 + "<screen><Enter><screen>", "New path ? " + sub65,
         "C:", "C:\\SUB"},
        {"a 66th character restarts the line", "", "<F6>" + sub65 + "x<screen>SUB<Enter><screen>", "New path ?", "C:",
         "C:\\SUB"},
        {"ignored keys and Backspace leave no trace", "",
         "<F6>SX<BS>U<Up><F2><Tab><S-Tab><xE9><x01><C-Home>B<screen><Enter><screen>", "New path ? SUB", "C:",
         "C:\\SUB"},
        {"Esc changes nothing", "", "<F6>SUB<Esc><screen>", "", "C:", NOTICE_TITLE},
    });
}

TEST(PathPrompts, TheTypedPathIsCheckedAndAskedAgainWhenRefused) {
    run_cases({
        {"D: alone is drive D's current directory", "",
         "<F6>D:\\WORK<Enter><F6>C:\\OTHER<Enter><F6>D:<Enter><screen>", "", "C:", "D:\\WORK"},
        {".. is the parent of the current directory", "SUB/DEEP", "<F6>..<Enter><screen>", "", "C:\\SUB\\DEEP",
         "C:\\SUB"},
        {"a lower-case path", "", "<F6>c:\\sub\\deep<Enter><screen>", "", "C:", "C:\\SUB\\DEEP"},
        {"an empty path is invalid and asked again", "", "<F6><Enter><screen>x<screen><Esc><screen>",
         "Invalid path  Press any key to continue", "C:", NOTICE_TITLE},
        {"the left's directory typed relative", "SUB", "<F6>C:\\<Enter><F6>sub<Enter><screen>x<Esc><screen>",
         "Conflicting path  Press any key to continue", "C:\\SUB", "C:"},
        {"F6 with the left's path", "SUB", "<F6>c:\\sub\\deep\\..<Enter><screen>x\\OTHER<Enter><screen>",
         "Conflicting path  Press any key to continue", "C:\\SUB", "C:\\OTHER"},
        {"an unmapped drive: no disk prompt", "", "<F5>Q:<Enter><screen>x<Esc><screen>",
         "Invalid drive  Press any key to continue", "C:", NOTICE_TITLE},
        {"C:\\.. at the root", "", "<F6>C:\\..<Enter><screen>x<Esc><screen>",
         "Invalid path  Press any key to continue", "C:", NOTICE_TITLE},
        {"\\..\\OUTSIDE above the root", "SUB", "<F6>\\..\\OUTSIDE<Enter><screen>x<Esc><screen>",
         "Invalid path  Press any key to continue", "C:\\SUB", NOTICE_TITLE},
        {"a link that leaves the drive", "", "<F5>OUT<Enter><screen>x<Esc><screen>",
         "Invalid path  Press any key to continue", "C:", NOTICE_TITLE},
        {"an empty drive root: an empty page", "", "<F6>E:<Enter><screen>", "", "C:", "E:"},
    });
}

// A directory the user may not read is an invalid path, not an empty listing. Root reads
// everything, so as root the session runs as nobody in a child process.
TEST(PathPrompts, ADirectoryTheUserCannotReadIsAnInvalidPath) {
    Drives drives;
    fs::path closed = drives.tree.dir("c/CLOSED");
    drives.tree.file("c/CLOSED/IN.TXT", "in");
    // When the child runs as nobody it must be able to pass through these directories; otherwise
    // the refusal could come from one of them instead of CLOSED.
    for (const fs::path& p : {drives.tree.root, drives.c(), drives.d(), drives.tree.root / "e"})
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    // Run as root, the directory belongs to root, and owner-only access is enough to shut out
    // nobody. An ordinary user owns it, so there all permissions have to go.
    fs::permissions(closed, ::geteuid() == 0 ? fs::perms::owner_all : fs::perms::none);
    // Output still buffered at the fork would exist in both processes and could be written twice.
    std::fflush(nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t NOBODY = 65534;
        // The group is changed first, because once the user is no longer root the process may not
        // change its group.
        if (::geteuid() == 0 && (::setresgid(NOBODY, NOBODY, NOBODY) != 0 || ::setresuid(NOBODY, NOBODY, NOBODY) != 0))
            ::_exit(2);
        SessionResult r = run_session(drives.options(), "<F6>C:\\CLOSED<Enter><screen>x<Esc><screen>q");
        // The child's test results cannot reach the parent, so its findings are reduced to an exit
        // status. The size is tested before the two snapshots are indexed.
        bool refused = r.snapshots.size() == 2 && message(r.snapshots[0]) == "Invalid path  Press any key to continue" &&
                       title(r.snapshots[1], 2) == NOTICE_TITLE;
        ::_exit(r.status == 0 && refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child has ended by now; restoring access earlier would let it read the directory in the
    // middle of its session. An ordinary owner also needs the permissions back before the
    // directory can be emptied.
    fs::permissions(closed, fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not refused as an invalid path; 2: could not become nobody";
}

// F3 acts on the current panel, F4 on the right one. In SUB the pointer starts on ".", which is
// the left's own directory: F3 may open it again there, but F4 may not show it in both panels at
// once. In the last case the second snapshot shows the right panel still unopened after x.
TEST(PathPrompts, F3AndF4OpenTheCurrentDirectoryEntry) {
    // C's root lists OTHER, SUB, then the files; SUB\DEEP lists . and .. first.
    run_cases({
        {"F3 on .. opens the parent", "SUB/DEEP", "<Down><F3><screen>", "", "C:\\SUB", NOTICE_TITLE},
        {"F3 on . opens the same directory again", "SUB", "<F3><screen>", "", "C:\\SUB", NOTICE_TITLE},
        {"F4 opens the left's entry in the right panel", "", "<Down><F4><screen>", "", "C:", "C:\\SUB"},
        {"F3 on a file does nothing", "", "<C-End><F3><screen>", "", "C:", NOTICE_TITLE},
        {"F3 on an empty list does nothing", "", "<F6>E:<Enter><F3><screen>", "", "C:", "E:"},
        {"F4 onto the left's directory is refused", "SUB", "<F4><screen>x<screen>",
         "Conflicting path  Press any key to continue", "C:\\SUB", NOTICE_TITLE},
    });
}

TEST(PathPrompts, F4MovesTheRightPanelOntoTheLeftsDrive) {
    Drives drives;
    // The first snapshot records the right panel on drive D. Then <Left> and <Down> put the left
    // pointer on SUB, which F4 opens on the right, replacing D:\WORK.
    SessionResult r = run_session(drives.options(), "<F6>D:\\WORK<Enter><screen><Left><Down><F4><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 2u);
    EXPECT_EQ(label(r.snapshots[0], 2), "drive D");
    const machine::Snapshot& s = r.snapshots[1];
    EXPECT_EQ(title(s, 2), "C:\\SUB");
    EXPECT_EQ(label(s, 2), "drive C") << "the right panel's drive is now the left's";
    EXPECT_EQ((std::vector<std::string>{".", "..", "DEEP", "F.TXT"}), listed_names(s, 2));
    EXPECT_EQ(pointer_row(s, 2), 0);
    EXPECT_EQ(s.cursor_row, 2) << "the right panel is current";
    EXPECT_EQ(s.cursor_col, 42);
    EXPECT_EQ(r.cwd_host_path, (drives.c() / "SUB").string()) << "its directory is the DOS current directory";
}

TEST(PathPrompts, ARefusedSubdirectoryIsMarkedWhileAskedThenPlainAgain) {
    Drives drives;
    // SUB is already open on the right when F3 asks for it on the left, hence the conflict. The
    // row has the marked colour while the message waits and loses it after x, with the pointer
    // still on row 1.
    SessionResult r = run_session(drives.options(), "<F6>C:\\SUB<Enter><Left><Down><F3><screen>x<screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 2u);
    EXPECT_EQ(message(r.snapshots[0]), "Conflicting path  Press any key to continue");
    EXPECT_EQ(entry_attr(r.snapshots[0], 1), MARKED_ROW);
    EXPECT_EQ(entry_attr(r.snapshots[1], 1), PLAIN_ROW);
    EXPECT_EQ(pointer_row(r.snapshots[1]), 1);
    EXPECT_EQ(title(r.snapshots[1], 1), "C:");
}

TEST(PathPrompts, ASubdirectoryPathTooLongForItsBufferIsRefused) {
    // A start directory of 62 characters: its panel path and a 12-character name need 79 bytes.
    Drives drives;
    std::string deep;
    for (char c = 'A'; c < 'A' + 7; ++c) deep += std::string(deep.empty() ? "" : "/") + std::string(8, c);
    drives.tree.dir("c/" + deep + "/CCCCCCCC.DDD");
    SessionResult r = run_session(drives.options(deep), "<Down><Down><F4><screen>x<screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 2u);
    // The title takes two rows: list row 2 is on the screen's row 5.
    EXPECT_EQ(listing::entry_row(r.snapshots[0], 3).substr(0, 12), "CCCCCCCC DDD");
    EXPECT_EQ(message(r.snapshots[0]), "Invalid path  Press any key to continue");
    EXPECT_EQ(title(r.snapshots[1], 2), NOTICE_TITLE);
}

TEST(PathPrompts, OutOfMemoryForANewListingChangesNothing) {
    // Memory that leaves the pool 12008 bytes, most of them taken by the start directory's
    // 320 entries: a new path buffer still fits, a new entry list does not.
    constexpr uint32_t POOL = 12008;
    // Rounds the program's static bytes up to a whole paragraph of 16 bytes: 33 would become 48,
    // and 32 would stay 32.
    uint32_t heap_start = (core::program_image().static_bytes + 15u) / 16u * 16u;
    Drives drives;
    for (int i = 0; i < 320; ++i) drives.tree.file("c/SUB/DEEP/F" + std::to_string(i));
    host::HostOptions o = drives.options("SUB/DEEP");
    // Memory is counted in paragraphs from address 0, and 0x10 paragraphs are the 256 bytes of the
    // PSP. POOL + 8 is 12016, exactly 751 paragraphs, and heap_start is a multiple of 16 already,
    // so the division cuts nothing off these parts.
    o.config.memory_paragraphs = machine::PSP_SEGMENT + 0x10 + (POOL + platform::STACK_RESERVE + 8 + heap_start) / 16;
    // No path is typed after F6: the message appears at once in place of the prompt, and a single
    // x returns to the panels.
    SessionResult r = run_session(o, "<F6><screen>x<screen><F4><screen>xq");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 3u);
    EXPECT_EQ(message(r.snapshots[0]), "Out of memory.   Press any key to continue");
    EXPECT_EQ(title(r.snapshots[1], 2), NOTICE_TITLE);
    // A full page of 20 rows is still listed on the left, so the failed request did not cost the
    // panel its entries.
    EXPECT_EQ(listed_names(r.snapshots[1]).size(), 20u);
    EXPECT_EQ(message(r.snapshots[2]), "Out of memory.   Press any key to continue") << "F4 on . asks for the same";
}

}  // namespace
