/*
 * Runs whole sessions with --cwd-file and reads the named file back after q, expecting one host
 * path and a newline. One test quits at once from a directory with a long name, the other first
 * switches the panel to an image drive. Both expect the starting directory.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/fat_tools.hpp"
#include "support/session.hpp"

namespace {

using namespace testing_support;

// A file that cannot be opened reads as an empty string, so a missing one fails the comparison.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(Exit, CwdFileNamesTheHostDirectoryOfTheCurrentDirectory) {
    TempTree t;
    std::filesystem::path start = t.dir("Projects/Long Name Dir");
    // The empty tail means no extra argument. The second pass finds the first pass's file still
    // there, so a line appended to it would fail the comparison.
    for (const char* tail : {"", "/R"}) {
        SCOPED_TRACE(std::string("tail ") + tail);
        std::filesystem::path cwd_file = t.root / "cwd.txt";
        std::vector<std::string> args = {"--drive", "C=" + t.root.string(), "--cwd-file", cwd_file.string()};
        if (*tail) args.push_back(tail);
        host::HostOptions o = options_from(args);
        o.config.working_dir = start.string();
        SessionResult r = run_session(o, "q");
        EXPECT_EQ(r.status, 0) << r.message;
        EXPECT_EQ(read_file(cwd_file), start.string() + "\n");
    }
}

// An image drive has no host directory: a shell following the file stays where the run began.
TEST(Exit, CwdFileOnAnImageDriveNamesTheDirectoryTheRunStartedIn) {
    TempTree t;
    std::filesystem::path start = t.dir("start here");
    std::filesystem::path image = make_fat_image(t.root, "floppy.img", 1440);
    std::filesystem::path cwd_file = t.root / "cwd.txt";
    host::HostOptions o = options_from({"--drive", "C=" + t.root.string(), "--drive", "A=" + image.string(),
                                        "--cwd-file", cwd_file.string()});
    o.config.working_dir = start.string();
    SessionResult r = run_session(o, "<F5>A:<Enter>q");
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(read_file(cwd_file), start.string() + "\n");
}

}  // namespace
