// Signals at the level of the process, with the real binary: a headless run ended by a signal
// during a copy leaves no half-written copy, as a terminal run does not, and the programs it
// starts get the signal dispositions it was started with, whatever it ignores for its own sake,
// none of the run's own files, and a hang-up when the run is ended by a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/binary_process.hpp"
#include "support/host_programs.hpp"
#include "support/process_state.hpp"
#include "support/session.hpp"
#include "support/wait_until.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing_support::BinaryProcess;
using testing_support::BinaryStart;

constexpr auto PATIENCE = std::chrono::seconds(30);
constexpr uintmax_t SOURCE_BYTES = uintmax_t{512} << 20;

// Stops the process as soon as path exists; whether it came to that before the deadline.
bool stop_once_made(pid_t pid, const fs::path& path) {
    auto until = Clock::now() + PATIENCE;
    std::error_code ec;
    while (!fs::exists(path, ec)) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return ::kill(pid, SIGSTOP) == 0;
}

// SIGTERM (timeout, a service manager) and SIGHUP (the session closed) while a headless run
// copies: the copy is removed and the run ends of the signal. The process is stopped while the
// copy is under way, so that the signal surely comes in the middle of it.
TEST(HeadlessSignals, AnEndBySignalDuringACopyLeavesNoPartialCopy) {
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        testing_support::TempTree t;
        fs::path c = t.dir("c"), d = t.dir("d");
        {
            std::ofstream source(c / "big.dat", std::ios::binary);
            source << "start";
        }
        fs::resize_file(c / "big.dat", SOURCE_BYTES);  // sparse: quick to read, slow enough to copy
        fs::path keys = t.file("keys", "<F6>D:\\<Enter><Left>ccyq");
        // Fixed figures, so that the space check passes whatever the real disk holds.
        BinaryProcess run(BinaryStart{.args = {"--drive", "C=" + c.string(), "--drive", "D=" + d.string(),
                                               "--geometry", "D=16384,65535,65534", "--keys", keys.string()},
                                      .cwd = c});
        ASSERT_TRUE(stop_once_made(run.pid, d / "big.dat")) << "the copy never began";
        ASSERT_LT(fs::file_size(d / "big.dat"), SOURCE_BYTES) << "the copy ended before the test could stop it";
        ::kill(run.pid, signal);
        ::kill(run.pid, SIGCONT);
        int status = run.wait(PATIENCE);
        ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_FALSE(t.exists("d/big.dat")) << "the partial copy is gone";
        EXPECT_EQ(fs::file_size(c / "big.dat"), SOURCE_BYTES) << "the source stays";
    }
}

// The bits of SigIgn in a /proc/PID/status text.
unsigned long long ignored_mask(const std::string& status) {
    size_t at = status.find("SigIgn:");
    return at == std::string::npos ? ~0ULL : std::stoull(status.substr(at + 7), nullptr, 16);
}

bool ignores(unsigned long long mask, int signal) { return (mask >> (signal - 1)) & 1; }

// The machine ignores SIGPIPE and SIGXFSZ so that a failed write is reported instead of
// ending the run; a shell started from it gets them as Duodir got them: at their default
// (a pipeline's writer ends when its reader does), or ignored when its caller ignored them.
TEST(ChildSignals, ChildrenGetTheDispositionsDuodirStartedWith) {
    struct Case {
        const char* name;
        std::vector<int> ignored;  // when Duodir starts
    };
    const Case cases[] = {
        {"at their default", {}},
        {"ignored by the caller", {SIGPIPE, SIGXFSZ}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        testing_support::TempTree t;
        fs::path c = t.dir("c"), record = t.root / "status";
        fs::path shell = testing_support::shell_script(t.root / "shell", "cat /proc/$$/status > '" + record.string() + "'");
        fs::path keys = t.file("keys", "S<Enter>q");
        BinaryProcess run(BinaryStart{.args = {"--drive", "C=" + c.string(), "--keys", keys.string()},
                                      .cwd = c,
                                      .environment = {"SHELL=" + shell.string()},
                                      .ignored_signals = k.ignored});
        int status = run.wait(PATIENCE);
        ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        unsigned long long mask = ignored_mask(t.read("status"));
        bool ignored = !k.ignored.empty();
        EXPECT_EQ(ignores(mask, SIGPIPE), ignored) << std::hex << mask;
        EXPECT_EQ(ignores(mask, SIGXFSZ), ignored) << std::hex << mask;
    }
}

// A program started from a headless run holds no descriptor of the key script, the snapshot
// file or the --cwd-file: it could read the keys meant for Duodir, or keep a key FIFO open.
TEST(ChildDescriptors, ChildrenGetNoneOfTheRunsOwnFiles) {
    testing_support::TempTree t;
    fs::path c = t.dir("c"), record = t.root / "descriptors";
    fs::path shell = testing_support::shell_script(
        t.root / "shell", "for f in /proc/$$/fd/*; do readlink \"$f\"; done > '" + record.string() + "'");
    fs::path keys = t.file("keys", "S<Enter>q");
    fs::path screen = t.root / "screen", cwd_file = t.root / "cwd";
    BinaryProcess run(BinaryStart{.args = {"--drive", "C=" + c.string(), "--keys", keys.string(), "--screen",
                                           screen.string(), "--cwd-file", cwd_file.string()},
                                  .cwd = c,
                                  .environment = {"SHELL=" + shell.string()}});
    int status = run.wait(PATIENCE);
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string held = t.read("descriptors");
    ASSERT_NE(held.find("/dev/null"), std::string::npos) << "the shell's descriptors were read:\n" << held;
    for (const fs::path& own : {keys, screen, cwd_file})
        EXPECT_EQ(held.find(own.string()), std::string::npos) << own << " reached the child:\n" << held;
}

// A headless run ended by a signal while its Shell runs hangs the shell up, as a terminal run
// does: nothing it started goes on after it.
TEST(ChildSignals, AnEndBySignalHangsUpTheRunningChild) {
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        testing_support::TempTree t;
        fs::path c = t.dir("c"), record = t.root / "child";
        // The shell names itself, then waits for good; it ends only by a signal.
        fs::path shell = testing_support::shell_script(
            t.root / "shell", "echo $$ > '" + record.string() + ".part'; mv '" + record.string() + ".part' '" +
                                  record.string() + "'; exec sleep 1000");
        fs::path keys = t.file("keys", "S<Enter>q");
        BinaryProcess run(BinaryStart{.args = {"--drive", "C=" + c.string(), "--keys", keys.string()},
                                      .cwd = c,
                                      .environment = {"SHELL=" + shell.string()}});
        ASSERT_TRUE(testing_support::wait_until([&] {
            std::error_code ec;
            return fs::exists(record, ec);
        })) << "the shell never started";
        pid_t child = std::stoi(t.read("child"));
        ::kill(run.pid, signal);
        int status = run.wait(PATIENCE);
        ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        // The child was the run's: once ended it is a zombie until whoever adopted it reaps it.
        EXPECT_TRUE(testing_support::wait_until([&] { return testing_support::ended(child); }))
            << "the shell " << child << " outlived the run";
        if (!testing_support::ended(child)) ::kill(child, SIGKILL);
    }
}

}  // namespace
