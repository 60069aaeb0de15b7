// Programs run from the panels: Shell, Edit and eXecute with small host scripts as the
// programs, what reaches them, the environment copy, the refusals and failures, and the
// panels read again afterwards.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "program/core/startup.hpp"
#include "machine/loader.hpp"
#include "program/platform/static_data.hpp"
#include "support/host_programs.hpp"
#include "support/session.hpp"
#include "unit/screen_block.hpp"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Rows count from 0, so 24 is the bottom row of the 25-row screen, and the rows above it are 0 to
// 23.
constexpr int MESSAGE_ROW = 24;
const std::string CHILD_ENDED = "    Press any key to continue";

// A script that writes its working directory and arguments, one a line, to record.
fs::path recording_script(const fs::path& path, const fs::path& record) {
    // The braces put pwd and the loop under one redirection. ">" empties the record at each run,
    // so it holds the last run alone. With no arguments the loop body is skipped and the record is
    // the directory line by itself.
    return shell_script(path, "{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > '" + record.string() + "'");
}

// Strips trailing spaces and no other character; a row of nothing but spaces comes back empty,
// which is what blank_above_message tests for.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Takes rows from the top at the full 80 columns. With rows = 23 it covers rows 0 to 22, leaving
// out the message row and the one above it.
std::string screen_text(const machine::Snapshot& s, int rows = 25) { return screen_block::text(s, 0, 0, rows, 80); }

bool blank_above_message(const machine::Snapshot& s) {
    for (int r = 0; r < MESSAGE_ROW; ++r)
        if (!trimmed(row_text(s, r)).empty()) return false;
    return true;
}

TEST(Shell, RunsTheUsersShellInThePanelsDirectoryAndWaitsForAKey) {
    // The script and its record live in out, apart from tree, so drive C lists nothing but the
    // test's own file.
    TempTree tree, out;
    fs::path record = out.root / "record";
    ScopedEnv shell("SHELL", recording_script(out.root / "shell", record).string());
    tree.file("A.TXT", "a");
    // S starts the shell, <screen> keeps a snapshot while the program waits, <Enter> is the key it
    // waits for, and q quits. Without <Enter>, the q would be taken as that key.
    SessionResult r = run_session(drive_c(tree.root), "S<screen><Enter>q");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(out.read("record"), tree.root.string() + "\n") << "no arguments";
    ASSERT_EQ(r.snapshots.size(), 1u);
    EXPECT_EQ(message_row(r.snapshots[0]), CHILD_ENDED);
    EXPECT_TRUE(blank_above_message(r.snapshots[0])) << "the screen is the child's until the key";
}

TEST(Shell, AShellNamedWithoutAPathIsFoundOnThePath) {
    TempTree tree, out;
    fs::path record = out.root / "record";
    // The script's name is given to SHELL bare below, so bin has to be put on PATH for it to be
    // found.
    recording_script(out.root / "bin" / "myshell", record);
    ScopedEnv path("PATH", (out.root / "bin").string() + ":/usr/bin:/bin");
    ScopedEnv shell("SHELL", "myshell");
    SessionResult r = run_session(drive_c(tree.root), "S<screen><Enter>q");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(out.read("record"), tree.root.string() + "\n");
    ASSERT_EQ(r.snapshots.size(), 1u);
    EXPECT_EQ(message_row(r.snapshots[0]), CHILD_ENDED);
}

TEST(Shell, WithoutComspecNothingRunsAndTheScreenStays) {
    const std::string comspec = "COMSPEC=Z:\\COMMAND.COM";
    // The filler sets where COMSPEC starts, counting bytes from 0. "F=" and 398 letters make 400
    // bytes, and the closing NUL makes 401, so the next entry starts at 401. With 397 letters it
    // starts at 400.
    struct Case {
        const char* name;
        std::vector<std::string> environment;
        bool found;
    };
    // An entry starting at byte 400 is still searched; one starting at 401 is not.
    const Case cases[] = {
        {"no COMSPEC", {"PATH="}, false},
        {"COMSPEC starting at byte 401", {"F=" + std::string(398, 'f'), comspec}, false},
        {"COMSPEC starting at byte 400", {"F=" + std::string(397, 'f'), comspec}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree, out;
        fs::path record = out.root / "record";
        ScopedEnv shell("SHELL", recording_script(out.root / "shell", record).string());
        tree.file("A.TXT", "a");
        // The same keys serve both outcomes: <Enter> answers either the refusal message or the
        // wait after the child, so three snapshots are kept in each case.
        SessionResult r = run_with_environment(drive_c(tree.root), "<screen>S<screen><Enter><screen>q", c.environment);
        ASSERT_EQ(r.status, 0) << r.message;
        ASSERT_EQ(r.snapshots.size(), 3u);
        EXPECT_EQ(out.exists("record"), c.found);
        // The comparisons below hold for a refusal; when the shell ran, the second snapshot is the
        // child's screen and not the panels.
        if (c.found) continue;
        EXPECT_EQ(message_row(r.snapshots[1]), " Unable to find 'COMSPEC' in environment  Press any key to continue");
        EXPECT_EQ(screen_text(r.snapshots[1], 23), screen_text(r.snapshots[0], 23));
        // Once the key is read, all 25 rows must match, so the message has to be gone from the
        // bottom row too.
        EXPECT_EQ(screen_text(r.snapshots[2]), screen_text(r.snapshots[0]));
    }
}

TEST(Shell, AShellThatCannotStartGivesTheLoadFailure) {
    TempTree tree;
    // The path lies in the fresh tree and no file is made there, so the start fails on the host
    // whatever the machine has installed.
    ScopedEnv shell("SHELL", (tree.root / "no-such-shell").string());
    SessionResult r = run_session(drive_c(tree.root), "S<screen><Enter>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 1u);
    // The text is compared character for character, its spelling included.
    EXPECT_EQ(message_row(r.snapshots[0]), " Not enought memory to load program  Press any key to continue");
}

TEST(Edit, RunsTheEditorOnTheCurrentFileByItsHostNameAsOneArgument) {
    TempTree tree, out;
    fs::path record = out.root / "record";
    fs::path editor = recording_script(out.root / "bin" / "MyEdit", record);
    // A shell given this name unquoted would split it at & and ; into three commands. The single
    // line "a&b;c.txt" in the record shows that it arrived whole.
    tree.file("a&b;c.txt", "x");
    struct Case {
        const char* name;
        std::vector<std::string> switches;
        // Without a value the case runs with the PATH the test was started with.
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"a host path, in its typed case", {"/E", editor.string()}, std::nullopt},
        {"a name found on the host's PATH without regard to case", {"/e", "myedit"},
         (out.root / "bin").string() + ":/usr/bin:/bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one record. Left in place, the first case's record would satisfy the
        // check even if the second editor had not run.
        fs::remove(record);
        // Declared outside the if so that the setting lasts through the run; an object made inside
        // the if would be destroyed before the session starts.
        std::optional<ScopedEnv> path;
        if (c.path) path.emplace("PATH", *c.path);
        SessionResult r = run_session(drive_c(tree.root, c.switches), "E<screen><Enter>q");
        ASSERT_EQ(r.status, 0) << r.message;
        EXPECT_EQ(out.read("record"), tree.root.string() + "\na&b;c.txt\n");
        ASSERT_EQ(r.snapshots.size(), 1u);
        EXPECT_EQ(message_row(r.snapshots[0]), CHILD_ENDED);
    }
}

// A file whose name begins with - or + reaches the editor as ./NAME, so no editor reads it as
// an option: with vi -es, a file named "+!touch PWNED" would run touch.
TEST(Edit, NamesThatLookLikeOptionsReachTheEditorAsPaths) {
    for (const char* name : {"-rf", "+x", "+!touch PWNED"}) {
        SCOPED_TRACE(name);
        TempTree tree, out;
        fs::path record = out.root / "record";
        fs::path editor = recording_script(out.root / "edit", record);
        tree.file(name, "x");
        // <Enter> answers the wait after the editor, leaving q to quit. For "-rf" the record's
        // second line is then "./-rf".
        SessionResult r = run_session(drive_c(tree.root, {"/E", editor.string()}), "E<Enter>q");
        ASSERT_EQ(r.status, 0) << r.message;
        EXPECT_EQ(out.read("record"), tree.root.string() + "\n./" + name + "\n");
    }
    // The skip comes after the loop, so the recorded arguments are checked on hosts without vi as
    // well.
    if (!fs::exists("/usr/bin/vi")) GTEST_SKIP() << "no vi to try the option with";
    TempTree tree, home;
    // An empty HOME keeps the user's own vi startup file out of the run.
    ScopedEnv keep_home("HOME", home.root.string());
    ScopedEnv path("PATH", "/usr/bin:/bin");
    tree.file("+!touch PWNED", "x");
    SessionResult r = run_session(drive_c(tree.root, {"/E", "vi", "-es"}), "E<screen><Enter>q");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(message_row(r.snapshots.at(0)), CHILD_ENDED);
    // The child runs in the panel's directory, so a touch carried out by vi would leave PWNED in
    // tree.
    EXPECT_FALSE(tree.exists("PWNED")) << "the file name ran as an editor command";
}

// The editor word came from the host command line: an executable vi, VI.BAT or VI.COM in the
// browsed directory, or in a relative directory of PATH, never stands in for it.
TEST(Edit, TheEditorComesFromThePathNeverFromTheBrowsedDirectory) {
    struct Case {
        const char* plant;
        const char* path_before;  // PATH entries before the editor's directory
        const char* keys;         // to the file, past the directories
    };
    const Case cases[] = {
        {"vi", "", ""}, {"VI.BAT", "", ""}, {"VI.COM", "", ""}, {"vi", ".:", ""}, {"tools/vi", "tools:", "<Down>"},
    };
    for (const Case& c : cases) {
        // Two cases plant "vi"; the PATH prefix in front tells their traces apart, "vi" from
        // ".:vi".
        SCOPED_TRACE(std::string(c.path_before) + c.plant);
        TempTree tree, out;
        fs::path record = out.root / "record";
        recording_script(out.root / "bin" / "vi", record);
        // The planted program leaves its mark in out by an absolute path, so the mark is found
        // there whatever directory it runs in.
        shell_script(tree.root / c.plant, "touch '" + (out.root / "planted").string() + "'");
        tree.file("a.txt", "text");
        // The relative entry stands before the real editor's directory. A search that resolved "."
        // or "tools" against the browsed directory would therefore reach the planted file first.
        ScopedEnv path("PATH", c.path_before + (out.root / "bin").string() + ":/usr/bin:/bin");
        SessionResult r = run_session(drive_c(tree.root, {"/E", "vi"}), std::string(c.keys) + "E<Enter>q");
        ASSERT_EQ(r.status, 0) << r.message;
        EXPECT_EQ(out.read("record"), tree.root.string() + "\na.txt\n") << "the editor on PATH runs";
        EXPECT_FALSE(out.exists("planted"));
    }
}

// A relative editor path was typed on the host command line: it names the editor from the
// directory Duodir was started in, never one of that name in the browsed directory.
TEST(Edit, ARelativeEditorPathIsTakenFromWhereDuodirStarted) {
    for (const char* editor : {"./ed", "tools/ed"}) {
        SCOPED_TRACE(editor);
        TempTree tree, start;
        fs::path record = start.root / "record";
        recording_script(start.root / editor, record);
        // The same relative path exists under both trees, so the outcome depends on which
        // directory it is resolved against.
        shell_script(tree.root / editor, "touch '" + (start.root / "planted").string() + "'");
        tree.file("a.txt", "text");
        host::HostOptions options = drive_c(tree.root, {"/E", editor});
        options.config.working_dir = start.root.string();  // outside the drive: C:\ is current
        // TOOLS, a directory, is listed before the file.
        SessionResult r = run_session(options, std::string(editor[0] == 't' ? "<Down>" : "") + "E<Enter>q");
        ASSERT_EQ(r.status, 0) << r.message;
        EXPECT_FALSE(start.exists("planted")) << "the editor planted in the browsed directory ran";
        // Two directories are told apart here: the editor is looked up from start, yet it runs in
        // the panel's directory, as the record's first line shows.
        EXPECT_EQ(start.read("record"), tree.root.string() + "\na.txt\n");
    }
}

// Edit on "." and ".." hands the editor "." and "..", in the panel's directory.
TEST(Edit, DotAndDotDotReachTheEditorAsTheyAre) {
    struct Case {
        const char* keys;  // to the entry
        const char* argument;
    };
    for (const Case& c : {Case{"", "."}, Case{"<Down>", ".."}}) {
        SCOPED_TRACE(c.argument);
        TempTree tree, out;
        fs::path record = out.root / "record";
        fs::path editor = recording_script(out.root / "edit", record);
        tree.file("A/SUB/NOTE.TXT", "n");
        host::HostOptions options = drive_c(tree.root, {"/E", editor.string()});
        // Starting two levels down opens the panel on a subdirectory, where "." is the first entry
        // and ".." the one below it.
        options.config.working_dir = (tree.root / "A" / "SUB").string();
        // F2 first: after a child the right window without a listing shows the help page.
        SessionResult r = run_session(options, std::string("<F2>") + c.keys + "<screen>E<screen><Enter><screen>q");
        ASSERT_EQ(r.status, 0) << r.message;
        EXPECT_EQ(out.read("record"), (tree.root / "A" / "SUB").string() + "\n" + c.argument + "\n");
        ASSERT_EQ(r.snapshots.size(), 3u);
        EXPECT_EQ(message_row(r.snapshots[1]), CHILD_ENDED);
        const machine::Snapshot &before = r.snapshots[0], &after = r.snapshots[2];
        EXPECT_EQ(screen_text(after), screen_text(before)) << "the panels as they were";
        // The text comparison says nothing of the cursor, so its position is compared separately.
        EXPECT_EQ(after.cursor_row, before.cursor_row);
        EXPECT_EQ(after.cursor_col, before.cursor_col);
    }
}

TEST(Edit, RefusalsWithoutAnEditorOrWithoutMemory) {
    TempTree tree;
    tree.file("A.TXT", "a");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> messages;
    };
    // The memory case names an editor, so it gets past the first refusal and meets the one about
    // memory.
    const Case cases[] = {
        {"no /E", {}, {" Editor not configured -  Press any key to continue",
                       " To configure enter Duodir402 /E'editor's path'-  Press any key to continue"}},
        {"too little memory", {"--memory", "140", "/E", "vi"},
         {" Insufficient memory to use editor  Press any key to continue"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string keys = "<screen>E";
        // One snapshot and one key for each message. The case with two messages gives
        // "<screen>E<screen> <screen> " here, and the run adds "<screen>q".
        for (size_t i = 0; i < c.messages.size(); ++i) keys += "<screen> ";
        SessionResult r = run_session(drive_c(tree.root, c.args), keys + "<screen>q");
        ASSERT_EQ(r.status, 0) << r.message;
        // One snapshot before E and one after the last message come on top of those of the
        // messages: four for the first case, three for the second.
        ASSERT_EQ(r.snapshots.size(), c.messages.size() + 2);
        for (size_t i = 0; i < c.messages.size(); ++i) {
            // Snapshot 0 was taken before E, so message i is in snapshot i + 1.
            EXPECT_EQ(message_row(r.snapshots[i + 1]), c.messages[i]);
            EXPECT_EQ(screen_text(r.snapshots[i + 1], 23), screen_text(r.snapshots[0], 23));
        }
        EXPECT_EQ(screen_text(r.snapshots.back()), screen_text(r.snapshots.front())) << "the menu is drawn again";
    }
}

TEST(Launch, NothingHappensWhenTheCurrentSlotHoldsNoEntry) {
    // Nothing is put in tree, so the panel opens on an empty root and its current slot has no
    // entry. An editor is configured all the same, so E is not stopped by the refusal for a
    // missing one.
    TempTree tree, out;
    fs::path record = out.root / "record";
    fs::path editor = recording_script(out.root / "edit", record);
    // No key is supplied to answer a message. If a command put one up, the snapshot after it would
    // differ from the first.
    SessionResult r = run_session(drive_c(tree.root, {"/E", editor.string()}), "<screen>E<screen>X<screen>V<screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 4u);
    EXPECT_FALSE(out.exists("record"));
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(screen_text(r.snapshots[i]), screen_text(r.snapshots[0])) << i;
}

}  // namespace
