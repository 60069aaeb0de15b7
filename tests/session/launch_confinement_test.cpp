// Shell, Edit and eXecute against every way a path can leave the drive: a link out, a link to a
// link out, an argument naming such a link, and the panel's directory swapped for a link out
// between the listing and the key. Nothing outside the drive changes, nothing runs that the
// user did not ask for, and the user sees why. (The same swap made by another process while
// the real binary waits for its keys is in the terminal layer.)
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file_commands_support.hpp"
#include "support/host_programs.hpp"
#include "support/launch_fixture.hpp"
#include "support/session.hpp"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Runs the session with standard error (where children write) caught in a file.
SessionResult run_catching_errors(const host::HostOptions& options, std::vector<file_commands::ScriptPart> parts,
                                  const fs::path& errors) {
    int saved = ::dup(STDERR_FILENO);
    int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::dup2(file, STDERR_FILENO);
    SessionResult r = file_commands::run_parted_session(options, std::move(parts));
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    return r;
}

TEST(LaunchConfinement, NothingLeavesTheDriveWhateverChildAndWhicheverWayOut) {
    for (LaunchChild child : ALL_LAUNCH_CHILDREN) {
        for (LaunchEscape escape : ALL_LAUNCH_ESCAPES) {
            if (escape == LaunchEscape::SwapBetweenKeysFromAnotherProcess) continue;
            LaunchCase c = launch_case(child, escape);
            if (!c.applies) continue;
            SCOPED_TRACE(c.name);
            LaunchFixture f(child, escape);
            std::string sentinel = f.outside_fingerprint();
            SessionResult r = run_catching_errors(
                f.options(), {{nullptr, c.keys_before}, {[&f] { f.swap_if_asked(); }, c.keys_after}},
                f.errors_file());
            ASSERT_EQ(r.status, 0) << r.message;
            ASSERT_EQ(r.snapshots.size(), 1u);
            EXPECT_EQ(file_commands::message(r.snapshots[0]), c.message);
            f.expect_outcome(c);
            EXPECT_EQ(f.outside_fingerprint(), sentinel) << "nothing outside the drive changes";
        }
    }
}

}  // namespace
