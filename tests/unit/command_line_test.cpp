/*
 * Feeds word lists to parse_command_line and checks which of its two outcomes comes back: a set of
 * options, or none and an error text. Host options are read from the front, and the words left
 * over are joined into the command tail for the DOS program. The tests cover that split, the
 * values stored for each option, and the input that is refused together with the limits just
 * inside it. The returned options must be tested before they are used, since a refusal leaves them
 * empty.
 */
#include <gtest/gtest.h>

#include "host/command_line.hpp"
#include "support/session.hpp"

namespace {

using host::parse_command_line;

// Each remaining word is written with one blank before it, so no words give an empty tail. A "--"
// ends the host options and is itself dropped. In {"/M", "--memory", "1"} the first word already
// ends them, so --memory goes to the tail.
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
        // Stops here on a refusal, because the next line dereferences the options; the parser's
        // message is printed as the reason.
        ASSERT_TRUE(r.options) << r.error;
        EXPECT_EQ(r.options->command_tail, c.tail);
    }
}

TEST(CommandLine, EveryOptionIsParsed) {
    testing_support::TempTree t;
    std::string dir = t.root.string();
    // Drive A names a directory that was never created, the letter c is given in lower case and is
    // expected back as C, and the memory size ends in p, which means paragraphs.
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
    // A plain number is in KB, and 1 KB is 64 paragraphs of 16 bytes, so 512 becomes 32768. The
    // 10256p above is kept as 10256.
    EXPECT_EQ(parse_command_line({"--memory", "512"}).options->config.memory_paragraphs, 512u * 64);
    // No file is looked at: what a drive's path names is the set-up's to find.
    auto absent = parse_command_line({"--drive", "C=" + dir + "/nope", "--label", "C=DISK"});
    ASSERT_TRUE(absent.options) << absent.error;
    EXPECT_FALSE(absent.options->config.drives[0].image);
}

TEST(CommandLine, BadOptionsAreRefusedWithAMessage) {
    testing_support::TempTree t;
    std::string dir = t.root.string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    // The wrapping case is 2^58 + 70. Multiplied by 64 in 64 bits it would leave 70 * 64 = 4480
    // paragraphs, an ordinary size, so the range has to be checked before the multiplication.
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
    // The limit applies to the finished tail: 125 characters and the blank make 126, which is
    // accepted, while the 126 characters in the table make 127.
    EXPECT_TRUE(parse_command_line({std::string(125, 'x')}).options) << "126 with the leading blank";
    // 1023 KB is 65472 paragraphs. 1024 KB would be 65536, one more than 16 bits can hold, and is
    // refused above. Sizes given in paragraphs may go a little higher, as the next line shows.
    EXPECT_EQ(parse_command_line({"--memory", "1023"}).options->config.memory_paragraphs, 1023u * 64);
    EXPECT_EQ(parse_command_line({"--memory", "65520p"}).options->config.memory_paragraphs, 65520u);
}

}  // namespace
