// The confinement table's last row, end to end in the real binary: the key script comes through
// a FIFO, read only as far as the program asks, so this process swaps the panel's directory
// for a link out while the program waits between two keys.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/launch_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace testing_support;

// A deadline so that a broken run fails the test instead of hanging it; no time is asserted.
constexpr auto PATIENCE = std::chrono::seconds(30);
constexpr size_t SNAPSHOT_LINES = 51;  // the header, 25 rows of glyphs, 25 of attributes

std::vector<std::string> lines_of(const fs::path& p) {
    std::ifstream f(p);
    std::vector<std::string> lines;
    for (std::string line; std::getline(f, line);) lines.push_back(line);
    return lines;
}

// Waits until the screen file holds n whole snapshots; the message row of the last.
std::string wait_for_snapshot(const fs::path& screen, size_t n) {
    auto until = Clock::now() + PATIENCE;
    std::vector<std::string> lines;
    while ((lines = lines_of(screen)).size() < n * SNAPSHOT_LINES && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (lines.size() < n * SNAPSHOT_LINES) return "(no snapshot)";
    std::string row = lines[(n - 1) * SNAPSHOT_LINES + 25];
    row.erase(row.find_last_not_of(' ') + 1);
    return row.erase(0, row.find_first_not_of(' '));
}

// The binary with its keys from a FIFO and its standard error in a file.
struct FedRun {
    pid_t pid = -1;
    int keys = -1;

    FedRun(const std::vector<std::string>& args, const fs::path& fifo, const fs::path& errors) {
        pid = ::fork();
        if (pid == 0) {
            int null = ::open("/dev/null", O_RDWR);
            int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(err, 2);
            std::vector<char*> argv{const_cast<char*>(DUODIR_BINARY)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(DUODIR_BINARY, argv.data());
            ::_exit(127);
        }
        auto until = Clock::now() + PATIENCE;
        while ((keys = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (keys >= 0) ::fcntl(keys, F_SETFL, 0);
    }
    bool feed(const std::string& text) {
        return keys >= 0 && ::write(keys, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // Closes the script and waits for the end: the exit status, or -1.
    int finish() {
        if (keys >= 0) ::close(keys);
        keys = -1;
        int status = 0;
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~FedRun() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            finish();
        }
    }
};

TEST(LaunchConfinementProcess, ADirectorySwappedWhileTheProgramWaitsForAKeyRunsNothing) {
    for (LaunchChild child : ALL_LAUNCH_CHILDREN) {
        LaunchCase c = launch_case(child, LaunchEscape::SwapBetweenKeysFromAnotherProcess);
        SCOPED_TRACE(c.name);
        LaunchFixture f(child, LaunchEscape::SwapBetweenKeysFromAnotherProcess);
        std::string sentinel = f.outside_fingerprint();
        fs::path fifo = f.t.root / "keys", screen = f.t.root / "screen.txt";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        FedRun run(f.command_line({"--keys", fifo.string(), "--screen", screen.string()}), fifo, f.errors_file());
        ASSERT_TRUE(run.feed(c.keys_before + "<screen>"));
        ASSERT_EQ(wait_for_snapshot(screen, 1).substr(0, 10), "cLearmarks") << "the listing is read";
        f.swap_if_asked();
        ASSERT_TRUE(run.feed(c.keys_after));
        EXPECT_EQ(wait_for_snapshot(screen, 2), c.message);
        EXPECT_EQ(run.finish(), 0);
        f.expect_outcome(c);
        EXPECT_EQ(f.outside_fingerprint(), sentinel) << "nothing outside the drive changes";
    }
}

}  // namespace
