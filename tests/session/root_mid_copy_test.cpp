// A drive's root replaced or removed on the host in the middle of a copy, between two DOS calls
// with no key read between them: the copy goes on in the directory it started in, never
// outside it, and in a removed one the files left fail with the program's own messages; the
// first call after the next key finds the directory now at the path.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "file_commands_support.hpp"
#include "host/run.hpp"
#include "machine/console/headless_console.hpp"
#include "machine/machine.hpp"

namespace {

using namespace testing_support;
using namespace file_commands;
namespace fs = std::filesystem;

// A headless console that does something on the host once, after the first DOS call that
// finds when() true: in the middle of a command, where no key is read.
struct MidCommandConsole : machine::HeadlessConsole {
    MidCommandConsole(std::istream& keys, std::vector<machine::Snapshot>& snapshots)
        : machine::HeadlessConsole(keys, outputs(snapshots)) {}
    static machine::HeadlessOutputs outputs(std::vector<machine::Snapshot>& snapshots) {
        machine::HeadlessOutputs o;
        o.kept = &snapshots;
        return o;
    }
    void work_tick(const machine::VideoState& video) override {
        machine::HeadlessConsole::work_tick(video);
        if (!done && when && when()) {
            done = true;
            then();
        }
    }
    std::function<bool()> when;
    std::function<void()> then;
    bool done = false;
};

struct MidCopyRun {
    int status = 0;
    std::vector<machine::Snapshot> snapshots;
};

MidCopyRun run_with(const host::HostOptions& options, const std::string& keys, const std::function<bool()>& when,
             const std::function<void()>& then) {
    MidCopyRun r;
    std::istringstream script(keys);
    MidCommandConsole console(script, r.snapshots);
    console.when = when;
    console.then = then;
    machine::Machine m;
    r.status = host::run_duodir_on(m, options, console).result.status;
    EXPECT_TRUE(console.done) << "the host's change was made";
    return r;
}

// Every path under the tree, directories too.
std::set<std::string> paths_under(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) out.insert(fs::relative(e.path(), root).string());
    return out;
}

const Files SOURCES = {{"A.TXT", "first file"}, {"B.TXT", "second file"}, {"C.TXT", "third file"}};

TEST(RootMidCopy, AReplacedRootKeepsTheCopyInTheDirectoryItStartedIn) {
    TwoDrives t;
    for (const auto& [name, contents] : SOURCES) t.tree.file("c/" + name, contents);
    fs::path away = t.tree.root / "d-away";
    // After the first file's data is written, the root's directory moves away and an empty one
    // takes its place.
    MidCopyRun r = run_with(t.options(), "<F6>D:\\<Enter><Left>cay<screen>q",
                     [&] { return t.tree.exists("d/A.TXT") && t.tree.read("d/A.TXT") == "first file"; },
                     [&] {
                         fs::rename(t.d(), away);
                         fs::create_directory(t.d());
                     });
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(host_files(t.tree, "d-away"), SOURCES) << "every file in the directory the copy started in";
    EXPECT_TRUE(fs::is_empty(t.d())) << "none in the directory now at the path";
    EXPECT_EQ(paths_under(t.tree.root), (std::set<std::string>{"c", "c/A.TXT", "c/B.TXT", "c/C.TXT", "d", "d-away",
                                                               "d-away/A.TXT", "d-away/B.TXT", "d-away/C.TXT"}))
        << "nothing anywhere else";
    ASSERT_EQ(r.snapshots.size(), 1u);
    EXPECT_EQ(listing::entry_row(r.snapshots[0], 0, 2).substr(0, 12), "A        TXT")
        << "the panel read again after the copy shows the directory the copy went to";
}

// After the first key, the next file's space check finds the drive gone (the machine's own
// critical-error answer for a drive other than A or B is fail).
TEST(RootMidCopy, ARemovedRootFailsTheFilesLeftWithTheProgramsMessages) {
    TwoDrives t;
    for (const auto& [name, contents] : SOURCES) t.tree.file("c/" + name, contents);
    MidCopyRun r = run_with(
        t.options(), "<F6>D:\\<Enter><Left>cay<screen> <screen>y<screen> <screen>q",
        [&] { return t.tree.exists("d/A.TXT") && t.tree.read("d/A.TXT") == "first file"; },
        [&] { fs::remove_all(t.d()); });
    ASSERT_EQ(r.status, 0);
    std::vector<std::string> messages;
    for (const machine::Snapshot& s : r.snapshots) messages.push_back(message(s));
    EXPECT_EQ(messages, (std::vector<std::string>{"Cannot create D:\\B.TXT  Press any key to continue",
                                                  "Continue with the next file?",
                                                  "destination drive invalid  Press any key to continue",
                                                  "cLearmarks  View  Edit  Copy  Delete  Move  Rename  Backup  eXecute  Shell  Quit"}))
        << "the next file fails in the removed directory before any key; after it the drive is gone";
    EXPECT_FALSE(fs::exists(t.d())) << "nothing made the directory again";
    EXPECT_EQ(host_files(t.tree, "c"), SOURCES);
}

}  // namespace
