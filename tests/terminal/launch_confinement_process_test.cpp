// The confinement table's last row, end to end in the real binary: the key script comes through
// a FIFO, read only as far as the program asks, so this process swaps the panel's directory
// for a link out while the program waits between two keys.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/binary_process.hpp"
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

// The writing end of the key FIFO, once the program has opened it for reading; -1 when it
// never does.
int open_keys(const fs::path& fifo) {
    auto until = Clock::now() + PATIENCE;
    int fd;
    while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (fd >= 0) ::fcntl(fd, F_SETFL, 0);
    return fd;
}

struct UniqueKeys {
    int fd = -1;
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    ~UniqueKeys() { close(); }
};

bool feed(int fd, const std::string& keys) {
    return fd >= 0 && ::write(fd, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

TEST(LaunchConfinementProcess, ADirectorySwappedWhileTheProgramWaitsForAKeyRunsNothing) {
    for (LaunchChild child : ALL_LAUNCH_CHILDREN) {
        LaunchCase c = launch_case(child, LaunchEscape::SwapBetweenKeysFromAnotherProcess);
        SCOPED_TRACE(c.name);
        LaunchFixture f(child, LaunchEscape::SwapBetweenKeysFromAnotherProcess);
        std::string sentinel = f.outside_fingerprint();
        fs::path fifo = f.t.root / "keys", screen = f.t.root / "screen.txt";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        BinaryProcess run({.args = f.command_line({"--keys", fifo.string(), "--screen", screen.string()}),
                           .standard_error = f.errors_file()});
        UniqueKeys keys{open_keys(fifo)};
        ASSERT_TRUE(feed(keys.fd, c.keys_before + "<screen>"));
        ASSERT_EQ(wait_for_snapshot(screen, 1).substr(0, 10), "cLearmarks") << "the listing is read";
        f.swap_if_asked();
        ASSERT_TRUE(feed(keys.fd, c.keys_after));
        EXPECT_EQ(wait_for_snapshot(screen, 2), c.message);
        keys.close();
        int status = run.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        f.expect_outcome(c);
        EXPECT_EQ(f.outside_fingerprint(), sentinel) << "nothing outside the drive changes";
    }
}

}  // namespace
