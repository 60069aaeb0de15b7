#include <gtest/gtest.h>

#include "host/command_line.hpp"
#include "host/run_setup.hpp"
#include "support/fat_tools.hpp"
#include "support/session.hpp"

namespace {

// The set-up of a command line parsed as it is given: empty, or why it is refused.
std::string set_up(const std::vector<std::string>& args, host::HostOptions& options) {
    host::ParseResult parsed = host::parse_command_line(args);
    if (!parsed.options) return "bad command line: " + parsed.error;
    options = *parsed.options;
    host::RunFiles files;
    return host::set_up_run(options, files);
}

// --drive X=FILE serves a FAT image: a regular file the FAT code can serve, or for A and B an
// absent file named as an image is; anything else, and --label or --geometry for an image
// drive, is refused at start. A fixed drive's directory must be there.
TEST(RunSetup, DriveKinds) {
    testing_support::TempTree t;
    std::string dir = t.root.string();
    std::string floppy = testing_support::make_fat_image(t.root, "floppy.img", 1440).string();
    std::string big_clusters = testing_support::make_fat_image(t.root, "big.img", 262144, {"-F", "16", "-s", "64"}).string();
    std::string fat32 = testing_support::make_fat_image(t.root, "fat32.img", 65536, {"-F", "32"}).string();
    std::string text = t.file("notes.txt", "no file system here").string();

    host::HostOptions o;
    ASSERT_EQ(set_up({"--drive", "C=" + dir, "--drive", "A=" + floppy, "--drive", "B=" + dir + "/later.IMA",
                      "--drive", "E=" + floppy},
                     o),
              "");
    const auto& drives = o.config.drives;
    ASSERT_EQ(drives.size(), 4u);
    EXPECT_FALSE(drives[0].image);
    EXPECT_TRUE(drives[1].image);
    EXPECT_TRUE(drives[2].image) << "absent, named as an image: a floppy not inserted yet";
    EXPECT_TRUE(drives[3].image);
    ASSERT_EQ(set_up({"--drive", "C=" + dir, "--drive", "A=" + dir + "/later"}, o), "");
    EXPECT_FALSE(o.config.drives[1].image) << "any other absent name is a directory, as before";

    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {"drive directory missing", {"--drive", "C=" + dir + "/nope"}, "is not a directory"},
        {"clusters over 16384 bytes", {"--drive", "C=" + dir, "--drive", "E=" + big_clusters}, "32768 bytes"},
        {"FAT32", {"--drive", "C=" + dir, "--drive", "E=" + fat32}, "FAT32"},
        {"no file system", {"--drive", "C=" + dir, "--drive", "E=" + text}, "cannot be served as a FAT image"},
        {"absent image on a fixed drive", {"--drive", "C=" + dir, "--drive", "E=" + dir + "/x.img"}, "not a directory"},
        {"label for an image", {"--drive", "C=" + dir, "--drive", "A=" + floppy, "--label", "A=DISK"}, "--label"},
        {"geometry for an image",
         {"--drive", "C=" + dir, "--drive", "A=" + floppy, "--geometry", "A=512,10,5"},
         "--geometry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string refused = set_up(c.args, o);
        EXPECT_NE(refused.find(c.says), std::string::npos) << refused;
        EXPECT_EQ(refused.find("bad command line"), std::string::npos) << "the command line itself parses";
    }
    EXPECT_NE(host::usage_text().find("--drive X=FILE"), std::string::npos);
}

}  // namespace
