// eXecute with small host scripts as the programs: the typed command line, the environment
// copy, the refusals and failed loads, and both panels read again after the child.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "listing_support.hpp"
#include "machine/real_memory.hpp"
#include "program/platform/static_data.hpp"
#include "support/host_programs.hpp"
#include "support/panel_invariants.hpp"
#include "support/session.hpp"
#include "unit/screen_block.hpp"

namespace {

using namespace testing_support;
using namespace listing;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

constexpr uint8_t MARKED_ROW = 0x70;
const std::string PROMPT_START = " Enter command line information - ";
// Checked by equality against the whole message row, so the leading space, the spelling and the
// two spaces between the sentences all have to match what the program shows.
const std::string LOAD_FAILED = " Not enought memory to load program  Press any key to continue";
const std::string CHILD_ENDED = "    Press any key to continue";

// A script that writes its working directory, its arguments and its PATH, a line each.
fs::path recording_script(const fs::path& path, const fs::path& record) {
    // The braces send all the output through one redirection. The quoted "$@" gives each argument
    // its own line, so the record shows where the command line was split and not just its text.
    // The record path stands in single quotes: it may contain spaces, but not a single quote.
    return shell_script(path, "{ pwd; for a in \"$@\"; do echo \"$a\"; done; echo \"PATH $PATH\"; } > '" +
                                  record.string() + "'");
}

// Bytes of the program's static data as the run left them.
std::vector<uint8_t> static_bytes(const SessionResult& r, size_t offset, size_t count) {
    std::vector<uint8_t> out;
    // The offsets callers pass come from offsetof on StaticData, so this relies on that structure
    // beginning at offset 0 of the program's data segment.
    uint32_t base = machine::linear(r.machine.program.data_segment, 0);
    for (size_t i = 0; i < count; ++i)
        out.push_back(machine::read_byte(r.machine.memory, base + static_cast<uint32_t>(offset + i)));
    return out;
}

// The environment copy's entries, up to its terminating empty entry.
Names environment_entries(const SessionResult& r) {
    std::vector<uint8_t> env =
        static_bytes(r, offsetof(platform::StaticData, environment_copy), platform::ENVIRONMENT_COPY_SIZE);
    Names out;
    std::string entry;
    // An entry is stored only when its zero byte is met: A=1, 0, B=2, 0, 0 gives two entries, and
    // the second zero in a row ends the walk. Text still unterminated at the end of the area is
    // dropped, so a copy that lost its last zero shows up as a missing entry.
    for (uint8_t b : env) {
        if (b != 0) {
            entry.push_back(static_cast<char>(b));
            continue;
        }
        if (entry.empty()) break;
        out.push_back(entry);
        entry.clear();
    }
    return out;
}

// Text and attributes of all 25 rows of 80 columns in one string, so that comparing two screens
// also catches a changed mark or colour where the characters are the same.
std::string whole(const machine::Snapshot& s) {
    return screen_block::text(s, 0, 0, 25, 80) + screen_block::attributes(s, 0, 0, 25, 80, true);
}

TEST(Execute, TheTypedTextUpperCasedReachesTheProgramWithAPathEntryAdded) {
    // The record is kept in a second tree, outside the one that serves as drive C, so writing it
    // adds no entry to the panel.
    TempTree tree, out;
    fs::path record = out.root / "record";
    recording_script(tree.root / "PROG.COM", record);
    SessionResult r = run_session(drive_c(tree.root), "X<screen>a:data x<Enter><screen><Enter>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 2u);
    EXPECT_EQ(message_row(r.snapshots[0]), PROMPT_START + "PROG");
    EXPECT_EQ(message_row(r.snapshots[1]), CHILD_ENDED);
    // The host program gets the host's own environment; the DOS block keeps its new entry.
    EXPECT_EQ(out.read("record"), tree.root.string() + "\nA:DATA\nX\nPATH " + std::getenv("PATH") + "\n");
    // The launch leaves the inherited empty PATH entry in place and puts its own after it, so the
    // order of the entries matters here.
    EXPECT_EQ(environment_entries(r), (Names{"COMSPEC=Z:\\COMMAND.COM", "PATH=", "PATH=C:\\;"}));
    // The tail is a count byte, the text and a carriage return. The count 9 covers the leading
    // space and the 8 characters of A:DATA X but not the closing 13, which makes 11 bytes in all.
    std::vector<uint8_t> tail = static_bytes(r, offsetof(platform::StaticData, command_tail), 11);
    EXPECT_EQ(tail, (std::vector<uint8_t>{9, ' ', 'A', ':', 'D', 'A', 'T', 'A', ' ', 'X', 13}));
    EXPECT_EQ(static_bytes(r, offsetof(platform::StaticData, fcb_areas), 1)[0], 1) << "FCB 1's drive is A";
}

TEST(Execute, TheLetterBeforeTheFirstColonIsFcbOnesDrive) {
    struct Case {
        const char* typed;
        uint8_t drive;
    };
    // Drives count from 1 for A. In the second case the colon is in the second word, so the
    // expected 2 shows that the search covers the whole typed line and is not limited to its first
    // word.
    for (const Case& c : {Case{"a:data", 1}, Case{"x b:data", 2}}) {
        SCOPED_TRACE(c.typed);
        TempTree tree;
        shell_script(tree.root / "PROG.COM", "exit 0");
        SessionResult r = run_session(drive_c(tree.root), std::string("X") + c.typed + "<Enter><Enter>q");
        ASSERT_EQ(r.status, 0) << r.message;
        EXPECT_EQ(static_bytes(r, offsetof(platform::StaticData, fcb_areas), 1)[0], c.drive);
    }
}

TEST(Execute, TwoLaunchesLeaveTwoPathEntriesTheLaterAfter) {
    TempTree tree;
    shell_script(tree.root / "PROG.EXE", "exit 0");
    shell_script(tree.root / "SUB" / "PROG.EXE", "exit 0");
    // The second launch from the right panel, which shows C:\SUB\ by then.
    SessionResult r =
        run_session(drive_c(tree.root), "<Down>X<Enter><Enter><Up><F4><Down><Down>X<Enter><Enter>q");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(environment_entries(r), (Names{"COMSPEC=Z:\\COMMAND.COM", "PATH=", "PATH=C:\\;", "PATH=C:\\;C:\\SUB\\"}));
}

TEST(Execute, AFullEnvironmentCopyTakesNoEntryAndTheLaunchGoesOn) {
    TempTree tree, out;
    fs::path record = out.root / "record";
    recording_script(tree.root / "PROG.COM", record);
    // With their closing zeros the entries take 23, 6 and 988 bytes, 1017 together, and the
    // terminating empty entry makes 1018. One more PATH=C:\; would need another 10. The filler
    // length is tied to ENVIRONMENT_COPY_SIZE: if that grows, 980 has to grow with it, or the
    // entry fits and the test no longer meets a full copy.
    const Names full = {"COMSPEC=Z:\\COMMAND.COM", "PATH=", "FILLER=" + std::string(980, 'f')};
    SessionResult r = run_with_environment(drive_c(tree.root), "X<Enter><Enter>q", full);
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_TRUE(out.exists("record")) << "the program ran";
    EXPECT_EQ(environment_entries(r), full);
}

TEST(Execute, ABatchFileRunsThroughTheInterpreter) {
    TempTree tree, out;
    fs::path record = out.root / "record";
    recording_script(tree.root / "FOO.BAT", record);
    // One lower-case and one upper-case word, so that a change of case in either direction would
    // show in the record.
    SessionResult r = run_session(drive_c(tree.root), "X<screen>x Y<Enter><Enter>q");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(message_row(r.snapshots.at(0)), PROMPT_START + "FOO");
    EXPECT_EQ(out.read("record"), tree.root.string() + "\nx\nY\nPATH " + std::getenv("PATH") + "\n")
        << "typed text goes to a batch file as typed";
    EXPECT_EQ(environment_entries(r), (Names{"COMSPEC=Z:\\COMMAND.COM", "PATH="})) << "nothing appended";
}

// The interpreter finds a batch file as DOS does: an executable FOO beside FOO.BAT never runs
// in its place, since DOS runs nothing but COM, EXE and BAT files. A typed word that names an
// entry beginning with - reaches the program as ./NAME.
TEST(Execute, ABatchFileIsFoundOnlyAsABatchFileAndEntriesNeverReadAsOptions) {
    TempTree tree, out;
    fs::path record = out.root / "record";
    recording_script(tree.root / "FOO.BAT", record);
    // This FOO leaves a file behind when it runs, so the absence of that file shows that it was
    // not started in place of FOO.BAT.
    shell_script(tree.root / "FOO", "touch '" + (out.root / "planted").string() + "'");
    tree.file("-rf", "a file named like an option");
    // Listed: -RF, FOO, FOO.BAT.
    SessionResult r = run_session(drive_c(tree.root), "<Down><Down>X-rf -x<Enter><Enter>q");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_FALSE(out.exists("planted"));
    // Only -rf names an entry of the directory and gets ./ in front; -x matches none and arrives
    // as typed.
    EXPECT_EQ(out.read("record"), tree.root.string() + "\n./-rf\n-x\nPATH " + std::getenv("PATH") + "\n");
}

TEST(Execute, RefusalsAndFailedLoadsLeaveThePanelsAsTheyWere) {
    struct Case {
        const char* name;
        const char* file;
        std::string text;
        fs::perms mode;
        const char* keys;  // after X; <screen> marks the message checked
        std::string message;
    };
    const Case cases[] = {
        {"an entry without extension", "README", "#!/bin/sh\n", fs::perms(0755), "<screen>",
         " File to Execute Must be COM, EXE or BAT type  Press any key to continue"},
        {"Esc at the command line launches nothing", "PROG.COM", "#!/bin/sh\n", fs::perms(0755), "ab<Esc><screen>",
         "cLearmarks  View  Edit  Copy  Delete  Move  Rename  Backup  eXecute  Shell  Quit"},
        {"no execute bit", "PROG.COM", "#!/bin/sh\n", fs::perms(0644), "<Enter><screen>", LOAD_FAILED},
        {"a missing interpreter", "PROG.COM", "#!/nonexistent/sh\n", fs::perms(0755), "<Enter><screen>", LOAD_FAILED},
        {"not an executable format", "PROG.EXE", "MZ", fs::perms(0755), "<Enter><screen>", LOAD_FAILED},
        {"a child killed by a signal", "PROG.COM", "#!/bin/sh\nkill -KILL $$\n", fs::perms(0755), "<Enter><screen>", CHILD_ENDED},
        {"a child ending with status 7", "PROG.COM", "#!/bin/sh\nexit 7\n", fs::perms(0755), "<Enter><screen>", CHILD_ENDED},
    };
    // Each run takes three screens: the panels before X, the message, and the panels after one
    // more Enter. That Enter dismisses the message. In the Esc case the main menu is already back,
    // and Enter there must leave the screen unchanged too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        host_program(tree.root / c.file, c.text, c.mode);
        tree.file("ZZ.TXT", "z");
        // F2 first: after a child the right window without a listing shows the help page.
        SessionResult r = run_session(drive_c(tree.root), std::string("<F2><screen>X") + c.keys + "<Enter><screen>q");
        ASSERT_EQ(r.status, 0) << r.message;
        ASSERT_EQ(r.snapshots.size(), 3u);
        EXPECT_EQ(message_row(r.snapshots[1]), c.message);
        EXPECT_EQ(whole(r.snapshots[2]), whole(r.snapshots[0]));
    }
}

TEST(Launch, AfterAChildBothPanelsAreReadAgainAtTheirPlacesWithoutMarks) {
    TempTree tree, out;
    // The numbers are padded to two digits so that order by name is also order by number; the row
    // arithmetic below depends on it.
    for (int i = 1; i <= 30; ++i) tree.file("B" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    for (int i = 1; i <= 5; ++i) tree.file("SUB/S0" + std::to_string(i));
    // The child adds a file in front of each listing and removes the last of the left one.
    ScopedEnv shell("SHELL", shell_script(out.root / "shell", "touch A00 SUB/S00; rm B30").string());
    // Right panel: SUB, pointer two down, one mark. Left: pointer five down, one mark.
    SessionResult r = run_session(drive_c(tree.root),
                                  "<F4><Down><Down><F9><Left><Down><Down><Down><Down><Down><F9><screen>"
                                  "S<Enter><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 2u);
    const machine::Snapshot& before = r.snapshots[0];
    const machine::Snapshot& after = r.snapshots[1];
    // F9 marks the entry and moves the pointer one row on. Five Downs and F9 therefore mark B05 on
    // row 5 and end on row 6; in the right panel two Downs and F9 mark S01 on row 2 and end on row
    // 3.
    EXPECT_EQ(pointer_row(before, 1), 6);
    EXPECT_EQ(pointer_row(before, 2), 3);
    EXPECT_EQ(pointer_row(after, 1), 6) << "the saved pointer row";
    EXPECT_EQ(pointer_row(after, 2), 3);
    // Row 6 held B06 before, counting SUB as row 0. A00 now takes row 1 and moves each B file down
    // by one, which brings B05 to row 6. In the same way S00 brings S01 to row 3 on the right.
    EXPECT_EQ(entry_row(after, 6, 1).substr(0, 3), "B05") << "the saved index, with one entry more in front";
    EXPECT_EQ(entry_row(after, 3, 2).substr(0, 3), "S01");
    Names left = listed_names(after, 1);
    EXPECT_EQ(left.front(), "SUB");
    EXPECT_EQ(left.at(1), "A00");
    EXPECT_EQ(listed_names(after, 2), (Names{".", "..", "S00", "S01", "S02", "S03", "S04", "S05"}));
    // The marked files B05 and S01 are still listed, one row lower than before, so all rows are
    // checked: a mark kept by name or by position would be found either way.
    for (int w = 1; w <= 2; ++w)
        for (int row = 0; row < LIST_ROWS; ++row) EXPECT_NE(entry_attr(after, row, w), MARKED_ROW) << w << " " << row;
    EXPECT_EQ(screen_block::glyphs(after, 24, 0, 10), "cLearmarks");
}

}  // namespace

// The helpers used here are declared in the unnamed namespace closed above; its names and its
// using directives still reach this scope within the same source file.
TEST(Launch, AChildThatRemovesTheEntriesUpToThePointerLeavesItOnTheNewLastEntry) {
    TempTree tree, out;
    for (int i = 1; i <= 5; ++i) tree.file("F" + std::to_string(i));
    ScopedEnv shell("SHELL", shell_script(out.root / "shell", "rm F3 F4 F5").string());
    // Ctrl-End puts the pointer on F5, index 4. The child leaves two entries, so index 4 no longer
    // exists and the pointer has to fall back to index 1, F2.
    SessionResult r = run_session(drive_c(tree.root), "<C-End><screen>S<Enter><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 2u);
    EXPECT_EQ(pointer_row(r.snapshots[0], 1), 4);
    const machine::Snapshot& after = r.snapshots[1];
    EXPECT_EQ(listed_names(after, 1), (Names{"F1", "F2"}));
    EXPECT_EQ(pointer_row(after, 1), 1) << "the saved index is past the list: its last entry";
    EXPECT_EQ(panel_invariant_fault(r.machine), "");
}
