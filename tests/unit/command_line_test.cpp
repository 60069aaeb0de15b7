#include <gtest/gtest.h>

#include "host/command_line.hpp"
#include "support/fat_tools.hpp"
#include "support/session.hpp"

namespace {

using host::parse_command_line;

TEST(CommandLine, TailIsTheWordsAfterTheHostOptions) {
    testing_support::TempTree t;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string tail;
    };
    const Case cases[] = {
        {"nothing", {}, ""},
        {"switches only", {"/M", "/E", "vi"}, " /M /E vi"},
        {"after host options", {"--memory", "512", "/R"}, " /R"},
        {"after --", {"--", "--memory", "x"}, " --memory x"},
        {"option=value form", {"--memory=600", "/h"}, " /h"},
        {"a word that is no option ends the options", {"/M", "--memory", "1"}, " /M --memory 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = parse_command_line(c.args);
        ASSERT_TRUE(r.options) << r.error;
        EXPECT_EQ(r.options->command_tail, c.tail);
    }
}

TEST(CommandLine, EveryOptionIsParsed) {
    testing_support::TempTree t;
    std::string dir = t.root.string();
    auto r = parse_command_line({"--drive", "c=" + dir, "--drive", "A=" + dir + "/absent", "--label",
                                 "C=MY DISK 001", "--geometry", "C=2048,1000,500", "--memory", "10256p",
                                 "--adapter", "mono", "--keys", "-", "--screen", "/tmp/s", "--cwd-file",
                                 "/tmp/c", "--title", "off"});
    ASSERT_TRUE(r.options) << r.error;
    const auto& o = *r.options;
    ASSERT_EQ(o.config.drives.size(), 2u);
    EXPECT_EQ(o.config.drives[0].letter, 'C');
    EXPECT_EQ(o.config.drives[1].letter, 'A') << "A may name a directory not there yet";
    EXPECT_EQ(o.config.labels.at('C'), "MY DISK 001");
    EXPECT_EQ(o.config.geometry.at('C').cluster_bytes, 2048);
    EXPECT_EQ(o.config.geometry.at('C').free_clusters, 500);
    EXPECT_EQ(o.config.memory_paragraphs, 10256u);
    EXPECT_EQ(o.config.adapter, machine::Adapter::Mono);
    EXPECT_EQ(*o.keys_file, "-");
    EXPECT_EQ(*o.cwd_file, "/tmp/c");
    EXPECT_FALSE(o.title);
    EXPECT_TRUE(parse_command_line({}).options->title) << "on by default";
    EXPECT_TRUE(parse_command_line({"--title=on"}).options->title);
    EXPECT_EQ(parse_command_line({"--memory", "512"}).options->config.memory_paragraphs, 512u * 64);
}

TEST(CommandLine, BadOptionsAreRefusedWithAMessage) {
    testing_support::TempTree t;
    std::string dir = t.root.string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"unknown option", {"--frobnicate"}},
        {"missing value", {"--memory"}},
        {"memory not a number", {"--memory", "lots"}},
        {"memory too large", {"--memory", "2048"}},
        {"memory that would wrap to 70 KB", {"--memory", "288230376151711814"}},
        {"memory of 1024 KB", {"--memory", "1024"}},
        {"memory of no KB", {"--memory", "0"}},
        {"memory in paragraphs too small", {"--memory", "63p"}},
        {"drive without C", {"--drive", "D=" + dir}},
        {"drive mapped twice", {"--drive", "C=" + dir, "--drive", "c=" + dir}},
        {"drive directory missing", {"--drive", "C=" + dir + "/nope"}},
        {"drive without letter", {"--drive", dir}},
        {"label too long", {"--label", "C=TWELVE CHARS"}},
        {"label that code page 437 cannot hold", {"--label", "C=\u20AC"}},
        {"screen without a file name", {"--keys", "-", "--screen", ""}},
        {"keys without a file name", {"--keys", ""}},
        {"geometry not a power of two", {"--geometry", "C=1000,10,5"}},
        {"geometry free above total", {"--geometry", "C=512,10,50"}},
        {"geometry free at the saturated host figure", {"--geometry", "C=512,65535,65535"}},
        {"geometry malformed", {"--geometry", "C=512,10"}},
        {"adapter unknown", {"--adapter", "hercules"}},
        {"title neither on nor off", {"--title", "yes"}},
        {"screen without keys", {"--screen", "/tmp/s"}},
        {"tail too long", {std::string(126, 'x')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = parse_command_line(c.args);
        EXPECT_FALSE(r.options);
        EXPECT_FALSE(r.error.empty());
    }
    EXPECT_TRUE(parse_command_line({std::string(125, 'x')}).options) << "126 with the leading blank";
    EXPECT_EQ(parse_command_line({"--memory", "1023"}).options->config.memory_paragraphs, 1023u * 64);
    EXPECT_EQ(parse_command_line({"--memory", "65520p"}).options->config.memory_paragraphs, 65520u);
}

}  // namespace

namespace {

// --drive X=FILE serves a FAT image: a regular file the FAT code can serve, or for A and B an
// absent file named as an image is; anything else, and --label or --geometry for an image
// drive, is refused at start.
TEST(CommandLine, ImageDrives) {
    testing_support::TempTree t;
    std::string dir = t.root.string();
    std::string floppy = testing_support::make_fat_image(t.root, "floppy.img", 1440).string();
    std::string big_clusters = testing_support::make_fat_image(t.root, "big.img", 262144, {"-F", "16", "-s", "64"}).string();
    std::string fat32 = testing_support::make_fat_image(t.root, "fat32.img", 65536, {"-F", "32"}).string();
    std::string text = t.file("notes.txt", "no file system here").string();

    auto r = parse_command_line({"--drive", "C=" + dir, "--drive", "A=" + floppy, "--drive", "B=" + dir + "/later.IMA",
                                 "--drive", "E=" + floppy});
    ASSERT_TRUE(r.options) << r.error;
    const auto& drives = r.options->config.drives;
    ASSERT_EQ(drives.size(), 4u);
    EXPECT_FALSE(drives[0].image);
    EXPECT_TRUE(drives[1].image);
    EXPECT_TRUE(drives[2].image) << "absent, named as an image: a floppy not inserted yet";
    EXPECT_TRUE(drives[3].image);
    auto absent_dir = parse_command_line({"--drive", "C=" + dir, "--drive", "A=" + dir + "/later"});
    ASSERT_TRUE(absent_dir.options);
    EXPECT_FALSE(absent_dir.options->config.drives[1].image) << "any other absent name is a directory, as before";

    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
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
        auto refused = parse_command_line(c.args);
        EXPECT_FALSE(refused.options);
        EXPECT_NE(refused.error.find(c.says), std::string::npos) << refused.error;
    }
    EXPECT_NE(host::usage_text().find("--drive X=FILE"), std::string::npos);
}

}  // namespace
