// Copy: each scope to the other panel or a typed path, Esc and N at its questions, refused
// destinations, and the copies on the host byte for byte with their times and host names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_commands_support.hpp"

namespace {

using namespace testing_support;
using namespace listing;
using namespace file_commands;

// The right panel shows D:\, the left (current again) C:\ with SUB, A.TXT, B.TXT, C.TXT.
constexpr const char* OPEN_D_ON_THE_RIGHT = "<F6>D:\\<Enter><Left>";

void build_c_and_d(TwoDrives& t) {
    t.tree.file("c/A.TXT", "alpha");
    t.tree.file("c/B.TXT", "bravo");
    t.tree.file("c/C.TXT", "charlie");
    t.tree.file("c/SUB/S.TXT", "sierra");
    t.tree.dir("d/OUT");
}

struct CopyCase {
    const char* name;
    const char* keys;        // after OPEN_D_ON_THE_RIGHT; a <screen> after each question or prompt
    Names messages;          // the message line of each snapshot but the last
    Files d_afterwards;      // files under d
    Names right_afterwards;  // the right panel's listing in the last snapshot
};

class CopyScopes : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyScopes, CopiesWhatTheScopeAndTheAnswersSay) {
    const CopyCase& c = GetParam();
    TwoDrives t;
    build_c_and_d(t);
    SessionResult r = run_session(t.options(), std::string(OPEN_D_ON_THE_RIGHT) + c.keys + "<screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    expect_messages(r, c.messages);
    EXPECT_EQ(host_files(t.tree, "d"), c.d_afterwards);
    EXPECT_EQ(listed_names(r.snapshots.back(), 2), c.right_afterwards);
    EXPECT_EQ(host_files(t.tree, "c").size(), 4u) << "the sources stay";
}

const char* const DESTINATION_PROMPT = "Destination path?";

INSTANTIATE_TEST_SUITE_P(
    Scopes, CopyScopes,
    ::testing::Values(
        CopyCase{"MarkedToTheOtherPanel", "<Down><F9><F9>cm<screen>y",
                 {"Copy marked files in C:\\ to D:\\ ?"}, {{"A.TXT", "alpha"}, {"B.TXT", "bravo"}},
                 {"OUT", "A.TXT", "B.TXT"}},
        CopyCase{"CurrentEntry", "<Down>cc<screen>y", {"Copy C:\\A.TXT to D:\\ ?"}, {{"A.TXT", "alpha"}},
                 {"OUT", "A.TXT"}},
        CopyCase{"AllLeavesSubdirectories", "ca<screen>y", {"Copy ALL files in C:\\ to D:\\ ?"},
                 {{"A.TXT", "alpha"}, {"B.TXT", "bravo"}, {"C.TXT", "charlie"}}, {"OUT", "A.TXT", "B.TXT", "C.TXT"}},
        CopyCase{"TabToAllThenCPicksTheCurrentEntry", "<Down>c<Tab>c<screen>y", {"Copy C:\\A.TXT to D:\\ ?"},
                 {{"A.TXT", "alpha"}}, {"OUT", "A.TXT"}},
        CopyCase{"NoLeadsToTheDestinationPrompt", "<Down>ccn<screen>D:\\OUT<Enter>", {DESTINATION_PROMPT},
                 {{"OUT/A.TXT", "alpha"}}, {"OUT"}},
        CopyCase{"EscAtTheQuestionCountsAsNo", "<Down>cc<Esc><screen><Esc>", {DESTINATION_PROMPT}, {}, {"OUT"}},
        CopyCase{"EscInTheScopeMenu", "<Down>c<screen><Esc>", {"Current entry              All"}, {}, {"OUT"}},
        CopyCase{"MarkedIsNotOfferedWithoutMarks", "<Down>cm<screen><Esc>", {"Current entry              All"}, {},
                 {"OUT"}},
        CopyCase{"DestinationEqualToTheSourceIsRefusedAndAskedAgain", "<Down>ccnC:\\<Enter><screen> <screen><Esc>",
                 {"Conflicting path  Press any key to continue", DESTINATION_PROMPT}, {}, {"OUT"}},
        CopyCase{"CurrentDirectoryIsRefused", "cc<screen> ", {"Cannot copy a directory  Press any key to continue"},
                 {}, {"OUT"}}),
    [](const ::testing::TestParamInfo<CopyCase>& p) { return std::string(p.param.name); });

TEST(Copy, OtherPanelShowsTheNewFilesFromEntryOneAndTheSourceKeepsItsMarks) {
    TwoDrives t;
    build_c_and_d(t);
    SessionResult r = run_session(t.options(), std::string(OPEN_D_ON_THE_RIGHT) + "<F6>D:\\OUT<Enter><Down><Left><Down><F9><F9>cmy<screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    const machine::Snapshot& s = r.snapshots[0];
    EXPECT_EQ(listed_names(s, 2), (Names{".", "..", "A.TXT", "B.TXT"}));
    EXPECT_EQ(pointer_row(s, 2), 0) << "the reloaded panel starts at entry 1";
    EXPECT_EQ(entry_attr(s, 2, 2), PLAIN_ROW);
    EXPECT_EQ(entry_attr(s, 1), MARKED_ROW);
    EXPECT_EQ(entry_attr(s, 2), MARKED_ROW);
    EXPECT_EQ(message(s).find("Copying"), std::string::npos) << "the main menu is back";
}

TEST(Copy, RightPanelNeverOpenedAsksForTheDestinationAtOnce) {
    TwoDrives t;
    build_c_and_d(t);
    SessionResult r = run_session(t.options(), "<Down>cc<screen>D:\\<Enter><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(message(r.snapshots[0]), DESTINATION_PROMPT);
    EXPECT_EQ(t.tree.read("d/A.TXT"), "alpha");
}

// A copy keeps the source's host name and exact mtime, and is created as a plain file.
TEST(Copy, KeepsHostNamesAndTimesAndDropsTheAttributes) {
    TwoDrives t;
    std::filesystem::path make = t.tree.file("c/Makefile", "all:\n");
    std::filesystem::path page = t.tree.file("c/Long File Name.html", "<html>");
    set_mtime(make, 1999, 12, 31, 23, 58);
    struct timespec times[2] = {{0, UTIME_OMIT}, {946684800, 123456789}};
    ::utimensat(AT_FDCWD, page.c_str(), times, 0);
    ASSERT_TRUE(set_dos_attributes(page, "0x27"));
    make_read_only(page);
    SessionResult r = run_session(t.options(), std::string(OPEN_D_ON_THE_RIGHT) + "cay<screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(t.tree.read("d/Makefile"), "all:\n");
    EXPECT_EQ(t.tree.read("d/Long File Name.html"), "<html>");
    struct stat source{}, copy{};
    ::stat(page.c_str(), &source);
    ::stat((t.d() / "Long File Name.html").c_str(), &copy);
    EXPECT_EQ(copy.st_mtim.tv_sec, source.st_mtim.tv_sec);
    EXPECT_EQ(copy.st_mtim.tv_nsec, source.st_mtim.tv_nsec);
    EXPECT_FALSE(is_read_only(t.d() / "Long File Name.html"));
    EXPECT_EQ(flags(r.snapshots[0], 0, 2), "   ") << "neither system, hidden nor read-only";
    ::stat(make.c_str(), &source);
    ::stat((t.d() / "Makefile").c_str(), &copy);
    EXPECT_EQ(copy.st_mtim.tv_sec, source.st_mtim.tv_sec);
}

// A copy over an existing file keeps that file's permissions, as cp does, and gets the
// source's exact mtime.
TEST(Copy, OverAFileKeepsItsPermissionsAndTakesTheExactTime) {
    TwoDrives t;
    std::filesystem::path source = t.tree.file("c/run.sh", "new");
    std::filesystem::path target = t.tree.file("d/run.sh", "old");
    ::chmod(source.c_str(), 0755);
    ::chmod(target.c_str(), 0640);
    struct timespec times[2] = {{0, UTIME_OMIT}, {1710498617, 500000000}};
    ::utimensat(AT_FDCWD, source.c_str(), times, 0);
    SessionResult r = run_session(t.options(), std::string(OPEN_D_ON_THE_RIGHT) + "ccy<screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(t.tree.read("d/run.sh"), "new");
    struct stat copy{};
    ASSERT_EQ(::stat(target.c_str(), &copy), 0);
    EXPECT_EQ(copy.st_mode & 0777, 0640u);
    EXPECT_EQ(copy.st_mtim.tv_sec, 1710498617);
    EXPECT_EQ(copy.st_mtim.tv_nsec, 500000000);
}

// A copied or moved file keeps its host name only where that name gets the same DOS name in
// the destination and takes no DOS name from a file there: names that upper-case alike, and
// names whose aliases clash. Every DOS name then holds what the source of that name held.
TEST(Copy, HostNamesKeptOnlyWhereTheyKeepTheDosName) {
    struct Case {
        const char* name;
        Files before;  // under the tree: c/... and d/...
        const char* keys;
        Files afterwards;
        Names right_afterwards;  // the right panel's listing in the last snapshot
    };
    const Case cases[] = {
        {"copy all, a destination name that upper-cases alike",
         {{"c/MAKEFILE", "upper"}, {"c/Makefile", "mixed"}, {"d/makefile", "lower"}},
         "<F6>D:\\<Enter><Left>cay<screen>q",
         {{"c/MAKEFILE", "upper"}, {"c/Makefile", "mixed"}, {"d/makefile", "upper"}, {"d/mak~eipn", "mixed"}},
         {"MAKEFILE", "MAK~EIPN"}},
        {"copy all, aliases that clash",
         {{"c/longname657.txt", "657"}, {"c/longname1253.txt", "1253"}},
         "<F6>D:\\<Enter><Left>cay<screen>q",
         {{"c/longname657.txt", "657"},
          {"c/longname1253.txt", "1253"},
          {"d/lon~9a54.txt", "657"},
          {"d/longname1253.txt", "1253"}},
         {"LON~9A54.TXT", "LON~LHG3.TXT"}},
        {"move all, aliases that clash",
         {{"c/longname657.txt", "657"}, {"c/longname1253.txt", "1253"}, {"c/SUB/KEEP", "k"}},
         "<F6>C:\\SUB<Enter><Left>may<screen>q",
         {{"c/SUB/lon~9a54.txt", "657"}, {"c/SUB/longname1253.txt", "1253"}, {"c/SUB/KEEP", "k"}},
         {".", "..", "KEEP", "LON~9A54.TXT", "LON~LHG3.TXT"}},
        {"move one whose host name upper-cases like a file there",
         {{"c/MAKEFILE", "upper"}, {"c/Makefile", "mixed"}, {"c/SUB/makefile", "lower"}},
         "<F6>C:\\SUB<Enter><Left><Down><Down>mcy<screen>q",
         {{"c/MAKEFILE", "upper"}, {"c/SUB/makefile", "lower"}, {"c/SUB/mak~eipn", "mixed"}},
         {".", "..", "MAKEFILE", "MAK~EIPN"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TwoDrives t;
        for (const auto& [path, text] : k.before) t.tree.file(path, text);
        SessionResult r = run_session(t.options(), k.keys);
        ASSERT_EQ(r.status, 0) << r.message;
        Files now = host_files(t.tree, "c");
        Files in_c, in_d = host_files(t.tree, "d");
        for (const auto& [path, text] : now) in_c["c/" + path] = text;
        for (const auto& [path, text] : in_d) in_c["d/" + path] = text;
        EXPECT_EQ(in_c, k.afterwards);
        ASSERT_FALSE(r.snapshots.empty());
        EXPECT_EQ(listed_names(r.snapshots.back(), 2), k.right_afterwards);
    }
}

// A case twin copied beside a file that keeps the plain name arrives under its own host name
// where that shows under the DOS name it was copied as.
TEST(Copy, ACaseTwinKeepsItsHostNameBesideTheFileThatKeepsThePlainName) {
    TwoDrives t;
    t.tree.file("c/README.TXT", "upper");
    t.tree.file("c/readme.txt", "lower");
    t.tree.file("d/README.TXT", "on d");
    // README.TXT, REA~LUJL.TXT
    SessionResult r = run_session(t.options(), std::string(OPEN_D_ON_THE_RIGHT) + "<Down>ccy<screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(host_files(t.tree, "d"), (Files{{"README.TXT", "on d"}, {"readme.txt", "lower"}}));
    EXPECT_EQ(listed_names(r.snapshots[0], 2), (Names{"README.TXT", "REA~LUJL.TXT"}));
}

// The other panel showing its help page keeps it; its listing is up to date when it comes back.
TEST(Copy, OtherPanelOnItsHelpPageKeepsItWithTheListUpToDate) {
    TwoDrives t;
    build_c_and_d(t);
    SessionResult r = run_session(t.options(), std::string(OPEN_D_ON_THE_RIGHT) + "<F2><Down>ccy<screen><F2><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    bool help_shown = false;
    for (const std::string& row : r.snapshots[0].rows) help_shown |= row.find("Help/Dir flip right window") != std::string::npos;
    EXPECT_TRUE(help_shown) << "the help page stays";
    EXPECT_EQ(listed_names(r.snapshots[1], 2), (Names{"OUT", "A.TXT"}));
    EXPECT_EQ(pointer_row(r.snapshots[1], 2), 0);
}

}  // namespace
