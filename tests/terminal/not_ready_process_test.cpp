// Drives whose disks come and go, end to end in the real binary: the key script comes through a
// FIFO, so the test can put the disk in (a directory, or a FAT image) or take it out while the
// program waits for a key.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/fat_tools.hpp"
#include "support/private_mount.hpp"
#include "support/session.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A deadline so that a broken run fails the test instead of hanging it; no time is asserted.
constexpr auto PATIENCE = std::chrono::seconds(30);
constexpr size_t SNAPSHOT_LINES = 51;

std::vector<std::string> lines_of(const fs::path& p) {
    std::ifstream f(p);
    std::vector<std::string> lines;
    for (std::string line; std::getline(f, line);) lines.push_back(line);
    return lines;
}

// Waits until the screen file holds n whole snapshots; their 25 text rows each.
std::vector<std::vector<std::string>> wait_for_snapshots(const fs::path& screen, size_t n) {
    auto until = Clock::now() + PATIENCE;
    std::vector<std::string> lines;
    while ((lines = lines_of(screen)).size() < n * SNAPSHOT_LINES && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::vector<std::string>> snapshots;
    for (size_t i = 0; i + SNAPSHOT_LINES <= lines.size(); i += SNAPSHOT_LINES)
        snapshots.emplace_back(lines.begin() + static_cast<long>(i) + 1, lines.begin() + static_cast<long>(i) + 26);
    return snapshots;
}

std::string trimmed(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s.erase(0, std::min(s.find_first_not_of(' '), s.size()));
}

// The binary with the key script at fifo; the writing end once the program has opened it.
struct FedRun {
    pid_t pid = -1;
    int keys = -1;

    FedRun(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& fifo) {
        pid = ::fork();
        if (pid == 0) {
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            if (::chdir(cwd.c_str()) != 0) ::_exit(126);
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

// The install-disk prompt waits while the disk goes in, for a directory and for a floppy image
// named on the command line before it exists (served once mkfs.fat has made it).
TEST(NotReadyDrive, TheInstallDiskPromptWaitsUntilTheDiskIsIn) {
    struct Case {
        const char* name;
        const char* host;  // what A names, under the tree
        std::function<void(testing_support::TempTree&, const fs::path&)> insert;
        std::vector<std::pair<int, std::string>> first_rows;  // a row starts with the text
        std::vector<std::pair<int, std::string>> then_rows;   // a row holds the text
    };
    const Case cases[] = {
        {"a directory", "floppy",
         [](testing_support::TempTree& t, const fs::path&) { t.file("floppy/DISK.TXT", "on the disk"); },
         {{1, "█                 C:                  █"}},
         {{1, "█                 A:                  █"}, {2, "DISK     TXT"}}},
        {"an image that appears later", "floppy.img",
         [](testing_support::TempTree& t, const fs::path& image) {
             testing_support::make_fat_image(t.root, "floppy.img", 720, {"-n", "LATER"});
             testing_support::mcopy_in(image, t.file("disk.txt", "on the image"), "DISK.TXT");
         },
         {},
         {{0, "LATER"}, {2, "DISK     TXT"}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        testing_support::TempTree t;
        fs::path c = t.dir("c"), floppy = t.root / k.host, fifo = t.root / "keys", screen = t.root / "screen.txt";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        FedRun run({"--drive", "C=" + c.string(), "--drive", "A=" + floppy.string(), "--keys", fifo.string(),
                    "--screen", screen.string()},
                   c, fifo);
        ASSERT_TRUE(run.feed("<F5>A:<Enter><screen>"));

        auto first = wait_for_snapshots(screen, 1);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(trimmed(first[0][24]), "Install disk in drive A: -   Press any key to continue");
        for (const auto& [row, text] : k.first_rows) EXPECT_EQ(first[0][row].rfind(text, 0), 0u) << "the left panel still on C";

        k.insert(t, floppy);
        ASSERT_TRUE(run.feed("x<screen>q"));
        auto both = wait_for_snapshots(screen, 2);
        EXPECT_EQ(run.finish(), 0);
        ASSERT_EQ(both.size(), 2u);
        for (const auto& [row, text] : k.then_rows) EXPECT_NE(both[1][row].find(text), std::string::npos) << both[1][row];
    }
}

// While the program waits for a key it keeps nothing open on its drives, so the disk they lie
// on can be unmounted (as a stick is before it is pulled): a directory shown in a panel, and a
// FAT image shown in a panel, a directory of more entries than a panel takes (its search left
// unfinished), each on a file system of its own.
TEST(NotReadyDrive, ADiskUnmountsWhileTheProgramWaitsForAKey) {
    struct Case {
        const char* name;
        const char* keys;  // to show the drive, then a snapshot
        bool image;        // B is an image on the mount; else C is the mount itself
        int files;         // more on the mount
        const char* quit;  // the keys from the snapshot on
    };
    const Case cases[] = {
        {"a directory as C", "<screen>", false, 0, "q"},
        {"an image as B", "<F5>B:<Enter><screen>", true, 0, "q"},
        {"a directory of 900 files as C (at its two messages)", "<screen>", false, 900, "xxq"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string refused = testing_support::on_private_mount("tmpfs", "size=4m", [&](const fs::path& disk) {
            testing_support::TempTree t;
            fs::path c = k.image ? t.dir("c") : disk, fifo = t.root / "keys", screen = t.root / "screen.txt";
            std::ofstream(disk / "ON.TXT") << "on the disk";
            for (int i = 0; i < k.files; ++i) std::ofstream(disk / ("F" + std::to_string(i) + ".TXT"));
            std::vector<std::string> args{"--drive", "C=" + c.string(), "--keys", fifo.string(), "--screen", screen.string()};
            if (k.image) {
                testing_support::make_fat_image(disk, "floppy.img", 720, {});
                args.insert(args.end(), {"--drive", "B=" + (disk / "floppy.img").string()});
            }
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            FedRun run(args, t.root, fifo);
            ASSERT_TRUE(run.feed(k.keys));
            ASSERT_EQ(wait_for_snapshots(screen, 1).size(), 1u);
            EXPECT_EQ(::umount2(disk.c_str(), 0), 0) << "the disk is still held: " << std::strerror(errno);
            ASSERT_TRUE(run.feed(k.quit));
            EXPECT_EQ(run.finish(), 0);
            ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m");  // for the helper's own unmount
        });
        if (!refused.empty()) GTEST_SKIP() << refused;
    }
}

}  // namespace
