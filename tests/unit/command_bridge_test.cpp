// The bridge from DOS load and execute to host programs: what the command interpreter and a
// host executable become on the host, the DOS codes of failed loads, and children run for real.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "machine/console/child_process.hpp"
#include "machine/dos/command_bridge.hpp"
#include "machine/dos/command_search.hpp"
#include "machine/hostfs/host_names.hpp"
#include "machine/machine.hpp"
#include "support/dos_fixture.hpp"
#include "support/host_programs.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::DosFixture;
using testing_support::ScopedEnv;
using testing_support::host_program;
using testing_support::shell_script;
using testing_support::TempTree;
using Words = std::vector<std::string>;

// Error is the DOS code of the load, 0 when it succeeded. A load can succeed and still leave
// nothing to run: then child.argv is empty and child.refusal may hold the message to show.
struct Launch {
    uint16_t error = 0;
    machine::ChildProgram child;
};

// Every call fills a fresh ChildProgram, so words, directory or refusal from an earlier launch
// cannot leak into the next check.
Launch launch(DosFixture& f, const std::string& program, const std::string& tail) {
    Launch l;
    l.error = machine::host_launch(f.ds->m, program, tail, l.child);
    return l;
}

// The fixture's root is known only once the fixture exists, which is why the case tables below
// hold functions that build the expected words instead of the words themselves.
std::string root(const DosFixture& f) { return f.tree.root.string(); }

// The directory a child would enter, as the host names it.
std::string child_directory(const machine::ChildProgram& child) {
    // The name is asked of the open descriptor, so it tells where the child would really land even
    // if the path has since been given to something else. Without a descriptor the text "(none)"
    // makes a comparison fail readably.
    return child.directory ? machine::real_path_of(child.directory.fd) : "(none)";
}

// Each case puts a tail through the interpreter and compares the finished argv. For example "
// /CFOO X Y" splits into the command FOO and two arguments, FOO is found as FOO.BAT in the root,
// and the child gets the full host path followed by X and Y.
TEST(CommandBridge, TheInterpreterRunsOneCommandFoundByADosCommandSearch) {
    TempTree bin;
    struct Case {
        const char* name;
        std::string host_tail;  // the program's command tail as the host command line gave it
        std::string tail;
        std::function<Words(const DosFixture&)> argv;
    };
    // The lambdas that name bin hold it by reference, so bin has to outlive this table. The others
    // need just the fixture passed to them.
    const Case cases[] = {
        {"a batch file in the current directory, found with .BAT added", "", " /CFOO X Y",
         [](const DosFixture& f) { return Words{root(f) + "/FOO.BAT", "X", "Y"}; }},
        {"the command word without regard to case, /C written with its word apart", "", "/c foo x",
         [](const DosFixture& f) { return Words{root(f) + "/FOO.BAT", "x"}; }},
        {"a word with its extension as typed", "", "/CFOO.BAT",
         [](const DosFixture& f) { return Words{root(f) + "/FOO.BAT"}; }},
        {"arguments naming entries of the current directory go as host names", "", "/CFOO LETTER.TXT A~",
         [](const DosFixture& f) { return Words{root(f) + "/FOO.BAT", "letter.txt", "A~"}; }},
        {"then the host's PATH, without regard to case", "", "/CMYEDIT  NOTES",
         [&bin](const DosFixture&) { return Words{(bin.root / "myedit").string(), "NOTES"}; }},
        {"words typed on the host command line keep their case", " /E myedit -w", "/C MYEDIT -W  LETTER.TXT",
         [&bin](const DosFixture&) { return Words{(bin.root / "myedit").string(), "-w", "letter.txt"}; }},
        {"a switch's value keeps its case too", " /Emyedit", "/CMYEDIT  X",
         [&bin](const DosFixture&) { return Words{(bin.root / "myedit").string(), "X"}; }},
        {"/C with no command runs nothing", "", "/C", [](const DosFixture&) { return Words{}; }},
        // The child starts in the current directory, not in this process's: what is relative
        // is taken from there, and the child gets it whole.
        {"a relative host path for the editor, from where Duodir started (here the root)", " /E rel-bin/tool",
         "/C REL-BIN/TOOL  X",
         [](const DosFixture& f) { return Words{root(f) + "/rel-bin/tool", "X"}; }},
        {"a relative directory of the host's PATH, from the current directory", "", "/CTOOL",
         [](const DosFixture& f) { return Words{root(f) + "/rel-bin/tool"}; }},
    };
    // The host name is in lower case while the tails say MYEDIT, so a search that minds case would
    // miss it.
    shell_script(bin.root / "myedit", "exit 0");
    // The last entry is relative on purpose: TOOL can be found there only if rel-bin is taken from
    // the drive's current directory, where the loop creates it.
    ScopedEnv path("PATH", bin.root.string() + ":/usr/bin:/bin:rel-bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DosFixture f;
        shell_script(f.tree.root / "FOO.BAT", "exit 0");
        shell_script(f.tree.root / "rel-bin" / "tool", "exit 0");
        // LETTER.TXT in a tail must come out as letter.txt, the entry's host name, whereas A~
        // matches no entry and stays as typed.
        f.tree.file("letter.txt", "dear");
        // Must be set before the launch, which looks here for the typed case of the editor's
        // words. With " /E myedit -w" the upper-case -W of the DOS tail goes to the child as -w
        // again.
        f.ds->m.command_tail = c.host_tail;
        Launch l = launch(f, "Z:\\COMMAND.COM", c.tail);
        ASSERT_EQ(l.error, 0);
        EXPECT_EQ(l.child.argv, c.argv(f));
        // Holds for "/C" with no command too, where argv is empty. An empty tail, which starts a
        // shell, gives false instead.
        EXPECT_TRUE(l.child.interpreted);
        EXPECT_EQ(child_directory(l.child), root(f));
        EXPECT_EQ(l.child.refusal, "");
    }
}

// Two names that DOS text cannot carry unchanged are restored in one launch: the editor's
// mixed-case path from the host command line, and a file's real name from its alias.
TEST(CommandBridge, AHostPathForTheEditorAndNamesThatNeedAnAlias) {
    TempTree bin;
    // Both the directory and the file mix upper and lower case, so folding the whole path one way
    // cannot produce the right name by luck.
    fs::path editor = shell_script(bin.root / "Ed" / "myEditor", "exit 0");
    DosFixture f;
    f.tree.file("a&b;c.txt", "x");
    // Takes the alias as a DOS program would see it in a listing. The file is the one entry on the
    // drive, so names[0] has to be it.
    std::vector<std::string> names = f.names("*.*");
    ASSERT_EQ(names.size(), 1u);
    f.ds->m.command_tail = " /E " + editor.string();
    std::string upper = editor.string();
    // The cast to unsigned char is required because toupper is undefined for negative values other
    // than EOF, and plain char may be signed.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    Launch l = launch(f, "z:\\command.com", "/C " + upper + "  " + names[0]);
    ASSERT_EQ(l.error, 0);
    // The & and ; stay inside a single argument, so the name is not split or acted on as shell
    // text.
    EXPECT_EQ(l.child.argv, (Words{editor.string(), "a&b;c.txt"}));
}

// The words fail for different reasons but must give the same refusal: nothing of that name, a
// file the host cannot run, a directory, a program in another directory, and names without a DOS
// program extension.
TEST(CommandBridge, AWordThatNamesNothingRunnableIsABadCommand) {
    DosFixture f;
    f.tree.file("DATA.BAT", "no #! line");
    // Serves two cases: SUB names a directory, and TOOL exists just below it, where a search of
    // the current directory does not reach.
    shell_script(f.tree.root / "SUB" / "TOOL.COM", "exit 0");
    // Host executables whose names DOS would not run: the current directory offers none.
    shell_script(f.tree.root / "run.sh", "exit 0");
    shell_script(f.tree.root / "RUN", "exit 0");
    // Keeps programs installed on the test host from answering to one of these words.
    ScopedEnv path("PATH", "/nonexistent");
    for (const char* tail : {"/CNOSUCH", "/CDATA", "/CSUB", "/CTOOL", "/CRUN.SH", "/CRUN"}) {
        SCOPED_TRACE(tail);
        Launch l = launch(f, "Z:\\COMMAND.COM", tail);
        // A bad command is not a failed load. The refusal travels with the child description, and
        // the DOS caller sees success.
        ASSERT_EQ(l.error, 0) << "the interpreter itself loads";
        EXPECT_TRUE(l.child.argv.empty());
        EXPECT_EQ(l.child.refusal, "Bad command or file name");
    }
}

// What reaches the child from an entry or from the editor command: host names no program takes
// for options, "." and "..", the editor found only where the host command line points, and
// nothing at all for a link out or a directory swapped for one.
TEST(CommandBridge, EntriesAndTheEditorReachTheChildOnlyAsTheUserMeantThem) {
    TempTree bin, outside;
    // This is the vi that the PATH cases must pick. The loop plants others of that name in the
    // browsed root to compete with it.
    fs::path vi = shell_script(bin.root / "vi", "exit 0");
    outside.file("secret.txt", "outside");
    struct Case {
        const char* name;
        std::string host_tail;
        const char* directory;  // the DOS current directory
        std::string tail;
        // Refused cases write {} here, which makes an empty std::function. It must be tested
        // before it is called, since calling an empty one throws.
        std::function<Words(const DosFixture&)> argv;  // empty: nothing runs
        std::string refusal;
    };
    auto planted_nowhere = [&vi](const DosFixture&) { return Words{vi.string(), "a.txt"}; };
    // A name holding a terminal's title sequence and a line end, listed under its alias.
    const std::string hostile = "a\x1b]2;PWNED\x07\nb.txt";
    // Computed with the machine's own alias functions, so the tail spells the name as a listing
    // would show it, free of the raw control bytes.
    const std::string hostile_alias = machine::dos_text(machine::alias_key(hostile, 0));
    // Whether a word names an entry decides its form. In "/CFOO -RF -X" the entry -rf exists and
    // becomes ./-rf, while -X names nothing and passes as it is. The -R that belongs to the editor
    // command stays -R although an entry -r exists.
    const Case cases[] = {
        {"a name with control bytes as one argument, byte for byte", " /E vi", "C:\\", "/C VI  " + hostile_alias,
         [&vi, &hostile](const DosFixture&) { return Words{vi.string(), hostile}; }, ""},
        {"the editor word on PATH, not planted in the directory", " /E vi", "C:\\", "/C VI  A.TXT", planted_nowhere, ""},
        {"the editor's own words as given, though they name entries", " /E vi -R", "C:\\", "/C VI -R  A.TXT",
         [&vi](const DosFixture&) { return Words{vi.string(), "-R", "a.txt"}; }, ""},
        {"an entry beginning with - as ./NAME", " /E vi", "C:\\", "/C VI  -RF",
         [&vi](const DosFixture&) { return Words{vi.string(), "./-rf"}; }, ""},
        {"the same for any program", "", "C:\\", "/CFOO -RF -X",
         [](const DosFixture& f) { return Words{root(f) + "/FOO.BAT", "./-rf", "-X"}; }, ""},
        {"FOO.BAT, not the host executable FOO beside it", "", "C:\\", "/CFOO",
         [](const DosFixture& f) { return Words{root(f) + "/FOO.BAT"}; }, ""},
        {"\".\" as it is", " /E vi", "C:\\A\\SUB", "/C VI  .",
         [&vi](const DosFixture&) { return Words{vi.string(), "."}; }, ""},
        {"\"..\" as it is", " /E vi", "C:\\A\\SUB", "/C VI  ..",
         [&vi](const DosFixture&) { return Words{vi.string(), ".."}; }, ""},
        {"\"..\" from the drive's root leaves the drive", "", "C:\\", "/CFOO ..", {}, "Access denied"},
        {"an argument naming a link out", "", "C:\\", "/CFOO OUT.TXT", {}, "Access denied"},
        {"an argument naming a link to a link out", " /E vi", "C:\\", "/C VI  HOP.TXT", {}, "Access denied"},
        {"the command word a link out", "", "C:\\", "/CGONE", {}, "Access denied"},
        {"Edit with an empty editor command never runs the file", " /E", "C:\\", "/C  FOO.BAT", {},
         "Bad command or file name"},
        {"a relative editor path from where Duodir started, not from the browsed directory", " /E rel-bin/tool",
         "C:\\A\\SUB", "/C REL-BIN/TOOL  IN.TXT",
         [](const DosFixture& f) { return Words{root(f) + "/rel-bin/tool", "IN.TXT"}; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DosFixture f;
        f.tree.file("a.txt", "text");
        f.tree.file("-rf", "a file named like an option");
        f.tree.file("-r", "another");
        f.tree.file(hostile, "a hostile name");
        f.tree.file("A/SUB/IN.TXT", "below");
        shell_script(f.tree.root / "FOO.BAT", "exit 0");
        shell_script(f.tree.root / "FOO", "exit 0");
        // Three decoys in the directory being browsed: a bare host name and two that a DOS search
        // would find by adding an extension. Picking one of them would change argv[0] and fail the
        // case.
        for (const char* plant : {"vi", "VI.BAT", "VI.COM"}) shell_script(f.tree.root / plant, "exit 0");
        // Two tools share one relative path, here and under A\SUB. The editor case browses A\SUB
        // and must still get the one in the root.
        shell_script(f.tree.root / "rel-bin" / "tool", "exit 0");  // Duodir starts in the root
        shell_script(f.tree.root / "A" / "SUB" / "rel-bin" / "tool", "exit 0");
        // Three ways out of the drive: a direct link, a link whose own target is another entry of
        // the drive, and a link found as a command by adding .BAT. HOP.TXT shows its true end only
        // when the whole chain is followed.
        fs::create_symlink(outside.root / "secret.txt", f.tree.root / "OUT.TXT");
        fs::create_symlink("OUT.TXT", f.tree.root / "HOP.TXT");
        fs::create_symlink(outside.root / "secret.txt", f.tree.root / "GONE.BAT");
        // The directory a relative PATH entry names is the child's: the editor is not looked for there.
        ScopedEnv path("PATH", ".:A:" + bin.root.string() + ":/usr/bin:/bin");
        // Function 3Bh changes the DOS current directory. It comes after A\SUB has been created
        // and before the launch, which resolves names against it.
        f.call(0x3B00, 0, 0, f.text(c.directory));
        f.ds->m.command_tail = c.host_tail;
        Launch l = launch(f, "Z:\\COMMAND.COM", c.tail);
        ASSERT_EQ(l.error, 0);
        // A refused case must have no words at all as well as its message; otherwise the child
        // could still be run.
        EXPECT_EQ(l.child.argv, c.argv ? c.argv(f) : Words{});
        EXPECT_EQ(l.child.refusal, c.refusal);
    }
}

// The current directory stays C:\SUB by name while that name is moved to a link leading off the
// drive. A launch must notice this and give up both the program and the directory.
TEST(CommandBridge, AChildsDirectorySwappedForALinkOutRunsNothing) {
    TempTree outside;
    // The outside directory holds a runnable program of the same name, so a plain path lookup
    // after the swap would succeed. The refusal therefore cannot come from a missing file.
    shell_script(outside.root / "PROG.COM", "exit 0");
    DosFixture f;
    shell_script(f.tree.root / "SUB" / "PROG.COM", "exit 0");
    f.call(0x3B00, 0, 0, f.text("C:\\SUB"));
    Launch before = launch(f, "C:\\SUB\\PROG.COM", "");
    ASSERT_EQ(before.error, 0);
    EXPECT_EQ(child_directory(before.child), root(f) + "/SUB") << "entered by a descriptor of the walk";
    // The old directory lives on under another name, so the path C:\SUB now leads somewhere else
    // although nothing was deleted.
    fs::rename(f.tree.root / "SUB", f.tree.root / "OLD");
    fs::create_symlink(outside.root, f.tree.root / "SUB");
    // Covers both routes into a child: the interpreter, whose empty tail asks for a shell, and a
    // program named by its own path.
    for (const char* program : {"Z:\\COMMAND.COM", "C:\\SUB\\PROG.COM"}) {
        SCOPED_TRACE(program);
        Launch l = launch(f, program, "");
        ASSERT_EQ(l.error, 0) << "the load itself succeeds; the child says why";
        EXPECT_TRUE(l.child.argv.empty());
        EXPECT_FALSE(l.child.directory);
        EXPECT_EQ(l.child.refusal, "Invalid directory");
    }
}

// SHELL goes through the same kinds of lookup as a command: an absolute path is taken as given, a
// bare name is sought on PATH, and a relative path starts from the current directory.
TEST(CommandBridge, AnEmptyTailStartsTheUsersShell) {
    TempTree bin;
    shell_script(bin.root / "myshell", "exit 0");
    DosFixture f;
    shell_script(f.tree.root / "rel-bin" / "localshell", "exit 0");
    {
        ScopedEnv shell("SHELL", "/bin/bash");
        EXPECT_EQ(launch(f, "Z:\\COMMAND.COM", "").child.argv, Words{"/bin/bash"});
    }
    {
        // The relative entry comes first but holds no myshell, so the search has to go on to the
        // next one.
        ScopedEnv path("PATH", "rel-bin:" + bin.root.string());
        ScopedEnv shell("SHELL", "myshell");
        EXPECT_EQ(launch(f, "Z:\\COMMAND.COM", "").child.argv, Words{(bin.root / "myshell").string()})
            << "a bare name is found on the host's PATH";
        // These guards stack up in one scope: each sets SHELL over the one before, and they are
        // destroyed in reverse order at the closing brace. Keep them there, so the checks below
        // start from the outer values.
        ScopedEnv local("SHELL", "localshell");
        EXPECT_EQ(launch(f, "Z:\\COMMAND.COM", "").child.argv, Words{root(f) + "/rel-bin/localshell"})
            << "in a relative directory of PATH, from the current directory";
        ScopedEnv relative("SHELL", "rel-bin/localshell");
        EXPECT_EQ(launch(f, "Z:\\COMMAND.COM", "").child.argv, Words{root(f) + "/rel-bin/localshell"});
    }
    // With no SHELL given the answer is /bin/sh. The tail here is a single blank, which must count
    // as empty.
    ScopedEnv shell("SHELL", std::nullopt);
    Launch l = launch(f, "Z:\\COMMAND.COM", " ");
    EXPECT_EQ(l.child.argv, Words{"/bin/sh"});
    EXPECT_FALSE(l.child.interpreted);
}

// A program named by its path skips the command search, so its problems come back as the load's
// own DOS code rather than as a refusal.
TEST(CommandBridge, HostExecutablesRunDirectlyAndOthersFailWithTheirDosCode) {
    DosFixture f;
    shell_script(f.tree.root / "PROG.EXE", "exit 0");
    f.tree.file("README", "text");
    host_program(f.tree.root / "TEXT.COM", "plain text\n");
    host_program(f.tree.root / "NOEXEC.COM", "#!/bin/sh\n", fs::perms(0644));
    f.tree.dir("SUB.EXE");
    // Opening a named pipe for reading normally blocks until a writer appears, so a loader that
    // simply opened this file to look at its first bytes would hang the test.
    ASSERT_EQ(::mkfifo((f.tree.root / "PIPE.COM").c_str(), 0755), 0);
    // The tail's leading blank only separates and is dropped. A:DATA stays as typed.
    Launch ok = launch(f, "C:\\PROG.EXE", " A:DATA");
    ASSERT_EQ(ok.error, 0);
    EXPECT_EQ(ok.child.argv, (Words{root(f) + "/PROG.EXE", "A:DATA"}));
    EXPECT_FALSE(ok.child.interpreted);
    struct Case {
        const char* program;
        uint16_t error;
    };
    // The DOS codes are 2 for file not found, 5 for access denied and 11 for invalid format.
    // TEXT.COM reaches 11 because it is an ordinary file whose content the host cannot execute.
    const Case cases[] = {
        {"C:\\MISSING.EXE", 2}, {"C:\\NOEXEC.COM", 5}, {"C:\\SUB.EXE", 5},
        {"C:\\PIPE.COM", 5},    {"C:\\TEXT.COM", 11},  {"C:\\README", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(launch(f, c.program, "").error, c.error);
    }
}

// 4Bh/00 through the gateway with a parameter block in DS.
struct ExecCall {
    // Both buffers are near offsets in the fixture's data segment, taken once and filled again by
    // each run: 14 bytes for the seven words of the block, 128 for the command tail.
    explicit ExecCall(DosFixture& fixture) : f(fixture) {
        block = f.ds->near_buffer(14);
        tail = f.ds->near_buffer(128);
    }
    // Lays the tail out as DOS does: a count byte, the text, then a carriage return that the count
    // leaves out. " ONE  TWO" gives 9 at t[0], the text in t[1] to t[9] and 13 at t[10]. Text may
    // be at most 126 characters, or the return falls outside the buffer.
    void run(const std::string& program, const std::string& text) {
        uint8_t* t = platform::bytes_at(tail, 128);
        t[0] = static_cast<uint8_t>(text.size());
        std::memcpy(t + 1, text.data(), text.size());
        t[text.size() + 1] = 13;
        uint8_t* b = platform::bytes_at(block, 14);
        uint16_t ds = platform::data_segment();
        // In order: environment segment, where 0 means the caller's own, then offset and segment
        // of the tail and of the two file control blocks. The latter just point at offset 0 of the
        // data segment.
        const uint16_t words[7] = {0, tail, ds, 0, ds, 0, ds};
        // Words are stored low byte first, as the 8086 reads them, whatever the host's byte order.
        for (int i = 0; i < 7; ++i) {
            b[2 * i] = static_cast<uint8_t>(words[i]);
            b[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
        }
        // The program name goes in with eight trailing blanks, so the callers' checks also depend
        // on these being ignored.
        f.call(0x4B00, block, 0, f.text(program + "        "));
    }
    DosFixture& f;
    platform::Near block = 0, tail = 0;
};

// The child reports on itself: the script writes its directory, its arguments one to a line, a
// marked environment variable and the target of its standard input to a file outside the drive.
TEST(LoadAndExecute, RunsTheChildInTheCurrentDirectoryWithTheHostsEnvironmentAndNoInput) {
    TempTree out;
    DosFixture f;
    f.tree.dir("WORK");
    fs::path record = out.root / "record";
    shell_script(f.tree.root / "WORK" / "SHOW.COM",
                 "{ pwd; printf '%s\\n' \"$@\"; echo \"$DUODIR_MARK\"; readlink /proc/self/fd/0; } > '" +
                     record.string() + "'");
    ScopedEnv mark("DUODIR_MARK", "from the host");
    f.call(0x3B00, 0, 0, f.text("C:\\WORK"));
    ExecCall exec(f);
    // The two blanks between the words must not produce an empty argument, which would show as an
    // extra line in the record.
    exec.run("C:\\WORK\\SHOW.COM", " ONE  TWO");
    ASSERT_FALSE(f.failed()) << f.error();
    EXPECT_EQ(out.read("record"), root(f) + "/WORK\nONE\nTWO\nfrom the host\n/dev/null\n");
}

// LOST.COM exists, but the interpreter on its #! line does not, so the host's exec reports no such
// file. The caller gets 2, the same code as for NONE.COM, which is missing altogether.
TEST(LoadAndExecute, AProgramThatCannotStartFailsTheCallWithItsDosCode) {
    DosFixture f;
    host_program(f.tree.root / "LOST.COM", "#!/nonexistent/interpreter\n");
    ExecCall exec(f);
    exec.run("C:\\LOST.COM", "");
    EXPECT_TRUE(f.failed());
    EXPECT_EQ(f.error(), 2);
    exec.run("C:\\NONE.COM", "");
    EXPECT_TRUE(f.failed());
    EXPECT_EQ(f.error(), 2);
    f.call(0x4B03, exec.block, 0, f.text("C:\\LOST.COM"));
    EXPECT_EQ(f.error(), 1) << "only load and execute is served";
}

// Standard error is pointed at a file while the two commands run. NOSUCH is not found at all; LOST
// is found as LOST.BAT but cannot start. Both give the same message and a successful call.
TEST(LoadAndExecute, TheInterpreterSaysBadCommandOnTheChildsStandardError) {
    TempTree out;
    DosFixture f;
    host_program(f.tree.root / "LOST.BAT", "#!/nonexistent/interpreter\n");
    ScopedEnv path("PATH", "/nonexistent");
    fs::path errors = out.root / "errors";
    // Keeps a copy of the real standard error, to be put back after the runs.
    int saved = ::dup(STDERR_FILENO);
    int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    ::dup2(file, STDERR_FILENO);
    ExecCall exec(f);
    exec.run("Z:\\COMMAND.COM", " /CNOSUCH");
    // The results are stored and checked later: an ASSERT that returned from here would leave
    // standard error pointing at the file for the tests that follow.
    bool first_failed = f.failed();
    exec.run("Z:\\COMMAND.COM", " /CLOST");
    bool second_failed = f.failed();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    EXPECT_FALSE(first_failed) << "the interpreter loads";
    EXPECT_FALSE(second_failed);
    EXPECT_EQ(out.read("errors"), "Bad command or file name\nBad command or file name\n");
}

// Calls run_child_process without the DOS layer. The result carries the raw wait status, so an
// exit code and a fatal signal remain distinct.
TEST(ChildProcess, TheChildsEndComesBackHoweverItEnds) {
    struct Case {
        const char* name;
        std::string commands;
        bool signalled;
        // An exit status or a signal number, depending on signalled. In the last case $$ is the
        // shell's own process id, so the script kills itself.
        int code;
    };
    const Case cases[] = {
        {"a clean exit", "exit 0", false, 0},
        {"a non-zero exit", "exit 3", false, 3},
        {"killed by a signal", "kill -KILL $$", true, SIGKILL},
    };
    TempTree t;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path p = shell_script(t.root / "child", c.commands);
        machine::ChildProgram child;
        child.argv = {p.string()};
        // O_PATH gives a handle that serves to enter the directory but not to read it, and
        // O_CLOEXEC stops it from staying open in the program that is executed.
        child.directory.reset(::open(t.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        machine::ChildSetup setup;
        setup.null_input = true;
        machine::ChildResult r = machine::run_child_process(child, setup);
        // Says that the program did start, without which the wait status below would tell nothing
        // about it.
        EXPECT_EQ(r.start_error, 0);
        if (c.signalled) {
            // WTERMSIG has a meaning only when WIFSIGNALED is true, so this has to stop the test
            // first. The same goes for WIFEXITED and WEXITSTATUS.
            ASSERT_TRUE(WIFSIGNALED(r.wait_status));
            EXPECT_EQ(WTERMSIG(r.wait_status), c.code);
        } else {
            ASSERT_TRUE(WIFEXITED(r.wait_status));
            EXPECT_EQ(WEXITSTATUS(r.wait_status), c.code);
        }
    }
}

}  // namespace
