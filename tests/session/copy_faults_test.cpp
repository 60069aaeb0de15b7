// Copy when things go wrong: a disk that fills (a file size limit, a small tmpfs that really
// fills), a source gone since the listing, a dangling link, a protected destination, a full
// floppy, the same host file reached another way. Each leaves the disk as it says, and the
// handles the program had open are closed whichever way the run ends.
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <string>

#include "file_commands_support.hpp"
#include "path_support.hpp"
#include "support/private_mount.hpp"

namespace {

using namespace testing_support;
using namespace listing;
using namespace file_commands;
namespace fs = std::filesystem;

constexpr const char* OPEN_D_ON_THE_RIGHT = "<F6>D:\\<Enter><Left>";
constexpr int SKIPPED = 77;

bool handles_closed(const SessionResult& r) {
    for (const auto& h : r.machine.drives.files)
        if (h) return false;
    return true;
}

// Runs check in a child process (limits and mounts stay there); its exit status.
int in_child(const std::function<int()>& check) {
    pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) ::_exit(check());
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The message of the error, no copy left behind, every handle closed: 0, else which failed.
int failed_copy_result(const SessionResult& r, const TwoDrives& t, const std::string& name) {
    if (r.status != 0 || r.snapshots.empty()) return 1;
    if (message(r.snapshots[0]) != "Error writing D:\\" + name + "  Press any key to continue") return 2;
    if (t.tree.exists("d/" + name)) return 3;
    return handles_closed(r) ? 0 : 4;
}

// Past the file size limit the write fails (the machine ignores SIGXFSZ, which would end the
// process), so the copy of marked files goes on after the question, as on a full disk.
TEST(CopyFaults, FileSizeLimitGivesErrorWritingAndTheRunGoesOn) {
    TwoDrives t;
    t.tree.file("c/BIG.DAT", std::string(300000, 'b'));
    t.tree.file("c/SMALL.DAT", "small");
    int result = in_child([&] {
        std::signal(SIGXFSZ, SIG_DFL);
        struct rlimit limit = {100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        SessionResult r = run_session(t.options(), std::string(OPEN_D_ON_THE_RIGHT) +
                                                       "<F9><F9>cmy<screen> <screen>y<screen>q");
        if (int failed = failed_copy_result(r, t, "BIG.DAT")) return failed;
        if (r.snapshots.size() != 3 || message(r.snapshots[1]) != "Continue with the next file?") return 5;
        return t.tree.read("d/SMALL.DAT") == "small" ? 0 : 6;
    });
    EXPECT_EQ(result, 0) << "-1: ended by a signal; 1-4: the failed copy; 5: no question; 6: the next file not copied";
    EXPECT_EQ(t.tree.read("c/BIG.DAT").size(), 300000u);
}

// The file grows after it was listed, so the space check lets it go and the tmpfs fills.
TEST(CopyFaults, SmallTmpfsThatFillsGivesErrorWritingAndNoPartialFile) {
    TwoDrives t;
    t.tree.file("c/GROWS.DAT", "small");
    int result = in_child([&] {
        if ((::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", t.d().c_str(), "tmpfs", 0, "size=64k") != 0)
            return SKIPPED;
        SessionResult r = run_parted_session(
            t.options(), {{nullptr, std::string(OPEN_D_ON_THE_RIGHT) + "<Down>c"},
                          {[&] { t.tree.file("c/GROWS.DAT", std::string(300000, 'g')); }, "cy<screen> q"}});
        return failed_copy_result(r, t, "GROWS.DAT");
    });
    if (result == SKIPPED) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    EXPECT_EQ(result, 0);
}

// ramfs reports no size at all (0 blocks): an unknown figure, as a disk too large to report,
// so the copy goes ahead and the writes decide, instead of "insufficient disk space".
TEST(CopyFaults, ADiskThatReportsNoSizeLetsTheWritesDecide) {
    std::string refused = on_private_mount("ramfs", "", [](const fs::path& disk) {
        TwoDrives t;
        t.tree.file("c/F.TXT", "copied");
        std::vector<std::string> args = {"--drive", "C=" + t.c().string(), "--drive", "D=" + disk.string()};
        host::HostOptions o = options_from(args);
        o.config.working_dir = t.c().string();
        SessionResult r = run_session(o, std::string(OPEN_D_ON_THE_RIGHT) + "<Down>ccy<screen>q");
        ASSERT_FALSE(r.snapshots.empty());
        EXPECT_EQ(message(r.snapshots[0]).rfind("cLearmarks", 0), 0u) << "the menu again: " << message(r.snapshots[0]);
        EXPECT_EQ(r.status, 0) << r.message;
        std::ifstream copy(disk / "F.TXT");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "copied");
    });
    if (!refused.empty()) GTEST_SKIP() << refused;
}

struct FaultCase {
    const char* name;
    void (*build)(TwoDrives&);
    void (*after_listing)(TwoDrives&);  // on the host, before the copy starts; may be null
    const char* opening;  // keys that open the other panel and come back
    const char* d_dir;    // what D maps to, under the tree
    const char* answers;  // after c (the scope), up to the first snapshot
    const char* message;  // of the first snapshot
    const char* rest;     // the keys that end the command
};

TEST(CopyFaults, EachFailureIsReportedAndTheDiskLeftAsItWas) {
    const FaultCase cases[] = {
        {"a source gone since the listing", [](TwoDrives& t) { t.tree.file("c/F.TXT", "f"); },
         [](TwoDrives& t) { fs::remove(t.c() / "F.TXT"); }, OPEN_D_ON_THE_RIGHT, "d", "cy",
         "Cannot open C:\\F.TXT  Press any key to continue", " "},
        {"a dangling link", [](TwoDrives& t) { fs::create_symlink("nowhere", t.c() / "F.TXT"); }, nullptr,
         OPEN_D_ON_THE_RIGHT, "d", "cy", "Cannot open C:\\F.TXT  Press any key to continue", " "},
        {"a protected destination, even as root", [](TwoDrives& t) {
             t.tree.file("c/F.TXT", "new");
             make_read_only(t.tree.file("d/F.TXT", "old"));
         },
         nullptr, OPEN_D_ON_THE_RIGHT, "d", "cy", "D:\\F.TXT is protected. Delete it?", "n"},
        {"the same host file through another drive", [](TwoDrives& t) { t.tree.file("c/F.TXT", "same"); }, nullptr,
         OPEN_D_ON_THE_RIGHT, "c", "cy", "Cannot create D:\\F.TXT  Press any key to continue", " "},
        {"a read-only source through another drive, yes to the question", [](TwoDrives& t) {
             make_read_only(t.tree.file("c/F.TXT", "same"));
         },
         nullptr, OPEN_D_ON_THE_RIGHT, "c", "cy", "D:\\F.TXT is protected. Delete it?", "y "},
        {"a read-only source hard-linked as the destination, yes to the question", [](TwoDrives& t) {
             make_read_only(t.tree.file("c/F.TXT", "same"));
             fs::create_hard_link(t.c() / "F.TXT", t.tree.root / "d/F.TXT");
         },
         nullptr, OPEN_D_ON_THE_RIGHT, "d", "cy", "D:\\F.TXT is protected. Delete it?", "y "},
        {"the same host file through a link", [](TwoDrives& t) {
             t.tree.file("c/F.TXT", "same");
             t.tree.dir("c/LINKS");
             fs::create_symlink("../F.TXT", t.c() / "LINKS/F.TXT");
         },
         nullptr, "<F6>C:\\LINKS<Enter><Left>", "d", "cy", "Cannot create C:\\LINKS\\F.TXT  Press any key to continue",
         " "},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        TwoDrives t;
        c.build(t);
        paths::TreeState before;
        auto after_listing = [&] {
            if (c.after_listing) c.after_listing(t);
            before = paths::tree_state(t.tree.root);
        };
        // The pointer goes to the last entry, the file.
        SessionResult r = run_parted_session(
            t.options({}, c.d_dir), {{nullptr, std::string(c.opening) + "<C-End>c"},
                                     {after_listing, std::string(c.answers) + "<screen>" + c.rest + "<screen>q"}});
        ASSERT_EQ(r.status, 0) << r.message;
        ASSERT_EQ(r.snapshots.size(), 2u);
        EXPECT_EQ(message(r.snapshots[0]), c.message);
        EXPECT_EQ(message(r.snapshots[1]).find("Continue"), std::string::npos) << "one entry: no question to go on";
        EXPECT_EQ(paths::tree_state(t.tree.root), before);
        EXPECT_TRUE(handles_closed(r));
    }
}

TEST(CopyFaults, FullFloppyOffersAChangeOfDisk) {
    for (const char* answer : {"y", "n"}) {
        SCOPED_TRACE(answer);
        TwoDrives t;
        t.tree.file("c/F.TXT", "floppy");
        t.tree.dir("a");
        std::vector<std::string> more = {"--drive", "A=" + (t.tree.root / "a").string(), "--geometry", "A=512,720,0"};
        bool yes = answer[0] == 'y';
        SessionResult r = run_session(t.options(more), std::string("<F6>A:\\<Enter><Left><C-End>ccy<screen>") + answer +
                                                           (yes ? "<screen> " : "") + "<screen>q");
        ASSERT_EQ(r.status, 0) << r.message;
        EXPECT_EQ(message(r.snapshots[0]), "insufficient space, do you wish to change disk? (Y/N)");
        if (yes) {
            EXPECT_EQ(message(r.snapshots[1]), "change disk now   Press any key to continue");
            EXPECT_EQ(t.tree.read("a/F.TXT"), "floppy") << "copied to the changed disk";
        } else {
            EXPECT_FALSE(t.tree.exists("a/F.TXT"));
        }
        EXPECT_EQ(listed_names(r.snapshots.back(), 2), yes ? std::vector<std::string>{"F.TXT"} : std::vector<std::string>{});
    }
}

// The run ends while a copy has its source open (at the protection question): the handle is
// closed all the same.
TEST(CopyFaults, EndingTheRunMidCopyClosesTheOpenFiles) {
    struct Way {
        const char* name;
        const char* keys;
        int status;
    };
    const Way ways[] = {{"Ctrl-C", "<C-C>", 0}, {"the key script runs out", "", 3}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        TwoDrives t;
        t.tree.file("c/F.TXT", "new");
        make_read_only(t.tree.file("d/F.TXT", "old"));
        SessionResult r = run_session(t.options(), std::string(OPEN_D_ON_THE_RIGHT) + "<C-End>ccy" + way.keys);
        EXPECT_EQ(r.status, way.status) << r.message;
        EXPECT_TRUE(handles_closed(r));
        EXPECT_EQ(t.tree.read("d/F.TXT"), "old");
    }
}

// One failure in a set: Copy asks whether to go on, Backup stops with the files done so far
// backed up (their archive bits cleared) and the rest left for the next Backup. B.TXT is a
// link that dangles, or (for Backup, which passes by what has no archive bit) a file another
// program removes after the listing.
TEST(CopyFaults, AFailureInASet) {
    struct Case {
        const char* name;
        const char* keys;  // from the command letter to the first snapshot, then to the end
        std::vector<std::string> messages;
        bool c_copied;
        bool dangling;
    };
    const Case cases[] = {
        {"Copy, yes to go on", "cay<screen> <screen>y", {"Cannot open C:\\B.TXT  Press any key to continue",
                                                       "Continue with the next file?"}, true, true},
        {"Copy, no", "cay<screen> <screen>n", {"Cannot open C:\\B.TXT  Press any key to continue",
                                              "Continue with the next file?"}, false, true},
        {"Backup", "by<screen> <screen> ", {"Cannot open C:\\B.TXT  Press any key to continue",
                                           "Backup operation aborted  Press any key to continue"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoDrives t;
        t.tree.file("c/A.TXT", "alpha");
        if (c.dangling) fs::create_symlink("nowhere", t.c() / "B.TXT");
        else t.tree.file("c/B.TXT", "bravo");
        t.tree.file("c/C.TXT", "charlie");
        SessionResult r = run_parted_session(t.options(), {{nullptr, OPEN_D_ON_THE_RIGHT},
                                                           {[&] {
                                                                if (!c.dangling) fs::remove(t.c() / "B.TXT");
                                                            },
                                                            std::string(c.keys) + "<screen>q"}});
        ASSERT_EQ(r.status, 0) << r.message;
        expect_messages(r, c.messages);
        EXPECT_EQ(t.tree.read("d/A.TXT"), "alpha");
        EXPECT_EQ(t.tree.exists("d/C.TXT"), c.c_copied);
        EXPECT_FALSE(t.tree.exists("d/B.TXT"));
        if (c.keys[0] == 'b') {
            EXPECT_FALSE(host_archive(t.c() / "A.TXT")) << "backed up before the stop";
            EXPECT_TRUE(host_archive(t.c() / "C.TXT"));
        }
    }
}

// The floppy taken out after the listing: the copy asks for it, and goes on once it is back.
TEST(CopyFaults, EmptyFloppyDriveAsksForTheDiskThenCopies) {
    TwoDrives t;
    t.tree.file("c/F.TXT", "floppy");
    t.tree.dir("a");
    std::vector<std::string> more = {"--drive", "A=" + (t.tree.root / "a").string()};
    SessionResult r = run_parted_session(
        t.options(more), {{nullptr, "<F6>A:\\<Enter><Left><C-End>c"},
                          {[&] { fs::remove(t.tree.root / "a"); }, "cy<screen>"},
                          {[&] { t.tree.dir("a"); }, " <screen>q"}});
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(message(r.snapshots[0]), "Install disk in drive A: -   Press any key to continue");
    EXPECT_EQ(t.tree.read("a/F.TXT"), "floppy");
    EXPECT_EQ(listed_names(r.snapshots[1], 2), std::vector<std::string>{"F.TXT"});
    EXPECT_TRUE(handles_closed(r));
}

}  // namespace
