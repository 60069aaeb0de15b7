// Whole runs over host directories: the start directory, the host path the run ends in, the
// critical-error hook installed at start and removed by Quit, and drive roots the user may not
// read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "file_commands_support.hpp"
#include "machine/machine.hpp"
#include "support/session.hpp"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

TEST(DosDrivesSession, StartsInTheWorkingDirectoryAndEndsThere) {
    TempTree t;
    t.file("Long Dir/inner/FILE.TXT", "x");
    host::HostOptions o = drive_c(t.root);
    o.config.working_dir = (t.root / "Long Dir" / "inner").string();
    SessionResult r = run_session(o, "q");
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(r.cwd_host_path, (t.root / "Long Dir" / "inner").string()) << "real host names, not aliases";
    EXPECT_EQ(r.machine.drives.table.current, 2);
}

TEST(DosDrivesSession, QuitRemovesTheCriticalErrorHook) {
    TempTree t;
    SessionResult r = run_session(drive_c(t.root), "q");
    EXPECT_EQ(r.status, 0) << r.message;
    machine::FarPtr previous = machine::get_vector(r.machine, 0x90);
    EXPECT_EQ(machine::get_vector(r.machine, 0x24), previous) << "INT 24h holds the handler of before again";
    EXPECT_NE(previous, machine::get_vector(r.machine, 0x91)) << "vector 90h was set at start";
}

constexpr uid_t NOBODY = 65534;

// Root reads and searches every directory, so the check runs as nobody in a child process;
// the tree is theirs. Its exit status, or -1; 99 when nobody cannot be become.
int as_nobody(const TempTree& t, const std::function<int()>& check) {
    if (::chown(t.root.c_str(), NOBODY, NOBODY) != 0) return 99;
    for (const auto& e : fs::recursive_directory_iterator(t.root))
        if (::lchown(e.path().c_str(), NOBODY, NOBODY) != 0) return 99;
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (::geteuid() == 0 && (::setresgid(NOBODY, NOBODY, NOBODY) != 0 || ::setresuid(NOBODY, NOBODY, NOBODY) != 0))
            ::_exit(99);
        ::_exit(check());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A root the user may not read and search would list as an empty panel: it is refused at the
// start with one line naming it, the way a missing one is.
TEST(DosDrivesSession, ARootTheUserCannotReadIsRefusedAtTheStart) {
    struct Case {
        const char* name;
        mode_t mode;
        char letter;  // of the drive on it
    };
    const Case cases[] = {
        {"neither read nor searched, as C", 0000, 'C'},
        {"searched only, as C", 0311, 'C'},
        {"read only, as E", 0644, 'E'},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TempTree t;
        fs::path closed = t.dir("closed"), open = t.dir("open");
        t.file("closed/IN.TXT", "in");
        fs::path c = k.letter == 'C' ? closed : open;
        std::vector<std::string> args = {"--drive", "C=" + c.string()};
        if (k.letter != 'C') args.insert(args.end(), {"--drive", std::string(1, k.letter) + "=" + closed.string()});
        host::HostOptions o = options_from(args);
        o.config.working_dir = open.string();
        std::string says = std::string("drive ") + k.letter + ": " + closed.string() + " cannot be read: Permission denied";
        int result = as_nobody(t, [&] {
            ::chmod(closed.c_str(), k.mode);
            SessionResult r = run_session(o, "q");
            if (r.status != 2) return 1;
            return r.message == says ? 0 : 2;
        });
        if (result == 99) GTEST_SKIP() << "cannot run as the unprivileged user " << NOBODY;
        EXPECT_EQ(result, 0) << "1: not refused; 2: not with the line " << says;
    }
}

// A root that can no longer be read while the program runs is a drive that is not ready, as
// one that has vanished is: the same screens for both (the program's message, then its path
// prompt again), neither an empty listing.
TEST(DosDrivesSession, ARootMadeUnreadableLaterIsNotReadyAsAVanishedOneIs) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> take_away;
    };
    const Case cases[] = {
        {"removed", [](const fs::path& d) { fs::rename(d, d.parent_path() / "away"); }},
        {"made unreadable", [](const fs::path& d) { ::chmod(d.c_str(), 0); }},
    };
    std::vector<std::string> screens;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TempTree t;
        fs::path c = t.dir("c"), d = t.dir("drives/d");
        t.file("drives/d/ON.TXT", "on the disk");
        host::HostOptions o = options_from({"--drive", "C=" + c.string(), "--drive", "D=" + d.string()});
        o.config.working_dir = c.string();
        fs::path screen = t.root / "screen";
        int result = as_nobody(t, [&] {
            SessionResult r = file_commands::run_parted_session(
                o, {{nullptr, "<F6>D:<Enter><screen>"}, {[&] { k.take_away(d); }, "<F6>D:<Enter><screen> <screen><Esc>q"}});
            if (r.status != 0 || r.snapshots.size() != 3) return 1;
            std::string text;
            for (size_t i = 1; i < r.snapshots.size(); ++i)
                for (const std::string& row : r.snapshots[i].rows) text += row + "\n";
            FILE* f = std::fopen(screen.c_str(), "w");
            if (!f || std::fputs(text.c_str(), f) < 0 || std::fclose(f) != 0) return 2;
            return r.snapshots[0].rows[2].find("ON       TXT") != std::string::npos ? 0 : 3;
        });
        if (result == 99) GTEST_SKIP() << "cannot run as the unprivileged user " << NOBODY;
        ASSERT_EQ(result, 0) << "1: the run; 2: the screen not kept; 3: the drive not listed first";
        screens.push_back(t.read("screen"));
    }
    EXPECT_EQ(screens[1], screens[0]);
}

}  // namespace
