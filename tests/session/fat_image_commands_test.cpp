// The file commands on a FAT image drive: Copy both ways between an image and a host
// directory, Move, Delete, a new directory, Rename, the attribute keys and Backup, each
// followed by fsck.fat -n finding the image clean and mtools seeing exactly the names, sizes,
// dates and attributes the program shows; the space checks against the image's real free
// figure.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "file_commands_support.hpp"
#include "support/fat_tools.hpp"

namespace {

using namespace testing_support;
using namespace listing;
using namespace file_commands;
namespace fs = std::filesystem;

constexpr uint32_t CLUSTER = 512;  // a 1.44M floppy's

// Drive C is a host directory, another letter an image made by mkfs.fat; the run starts in
// C's root.
struct ImageDrives {
    TempTree tree;
    fs::path c = tree.dir("c");
    fs::path image;
    char letter;
    explicit ImageDrives(char drive = 'E', unsigned kb = 1440) : letter(drive) {
        image = make_fat_image(tree.root, "disk.img", kb, {"-n", "IMAGE"});
    }
    host::HostOptions options() const {
        host::HostOptions o =
            options_from({"--drive", "C=" + c.string(), "--drive", std::string(1, letter) + "=" + image.string()});
        o.config.working_dir = c.string();
        return o;
    }
    SessionResult run(const std::string& keys) const { return run_session(options(), keys + "<screen>q"); }
    void put(const std::string& target, const std::string& contents) {
        fs::path host = tree.file("put.tmp", contents);
        mcopy_in(image, host, target);
        fs::remove(host);
    }
    std::string bytes() const {
        std::ifstream f(image, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};

// A listed row as the program draws it: the name, the size column, the date (MMDDYY), the time
// and the S, H and R flags.
struct Shown {
    std::string name, size, date, time, flags;
    friend bool operator==(const Shown&, const Shown&) = default;
};
std::ostream& operator<<(std::ostream& o, const Shown& s) {
    return o << s.name << "|" << s.size << "|" << s.date << "|" << s.time << "|" << s.flags;
}

std::string trim(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s.erase(0, std::min(s.find_first_not_of(' '), s.size()));
}

std::vector<Shown> sorted(std::vector<Shown> v) {
    std::sort(v.begin(), v.end(), [](const Shown& a, const Shown& b) { return a.name < b.name; });
    return v;
}

std::vector<Shown> panel_rows(const machine::Snapshot& s, int window) {
    std::vector<Shown> out;
    for (int r = 0; r < LIST_ROWS; ++r) {
        std::string row = entry_row(s, r, window);
        std::string name = trim(row.substr(0, 9)), ext = trim(row.substr(9, 3));
        if (name.empty() || name == "." || name == "..") continue;
        out.push_back({ext.empty() ? name : name + "." + ext, trim(row.substr(12, 7)), row.substr(20, 6),
                       row.substr(27, 5), row.substr(32, 3)});
    }
    return sorted(out);
}

// The S, H and R columns as the panel shows them, from mattrib's flags.
std::string flag_columns(const std::string& mattrib_flags) {
    auto has = [&](char f) { return mattrib_flags.find(f) != std::string::npos; };
    return std::string(1, has('S') ? 'S' : ' ') + (has('H') ? 'H' : ' ') + (has('R') ? 'R' : ' ');
}

// mdir's and mattrib's view of a directory of the image ("" for the root), in the panel's form.
std::vector<Shown> image_rows(const fs::path& image, const std::string& dir) {
    std::vector<Shown> out;
    for (const MdirRow& r : mdir(image, dir)) {
        if (r.name == "." || r.name == "..") continue;
        std::string name = r.name;
        for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        uint64_t clusters = (r.size + CLUSTER - 1) / CLUSTER;
        char date[16], time[16];
        std::snprintf(date, sizeof date, "%.2s%.2s%.2s", r.date.c_str() + 5, r.date.c_str() + 8, r.date.c_str() + 2);
        std::snprintf(time, sizeof time, "%5s", r.time.c_str());
        std::string path = dir.empty() ? name : dir + "/" + name;
        out.push_back({name, r.directory ? "<DIR>" : std::to_string((clusters * CLUSTER + 1023) / 1024) + "K", date,
                       time, flag_columns(mattrib(image, path))});
    }
    return sorted(out);
}

// The image after a command: clean, and holding exactly what the panel shows.
void expect_image_as_shown(const ImageDrives& d, const std::string& dir, const machine::Snapshot& s, int window) {
    ToolRun fsck = fsck_fat(d.image);
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    EXPECT_EQ(panel_rows(s, window), image_rows(d.image, dir));
}

TEST(FatImageCommands, CopyOntoTheImageKeepsDatesAndSetsArchive) {
    use_utc();
    ImageDrives d;
    d.tree.file("c/A.TXT", "alpha");
    d.tree.file("c/Long Name.txt", std::string(1300, 'l'));
    set_mtime(d.c / "A.TXT", 2021, 3, 4, 5, 6);
    SessionResult r = d.run("<F6>E:<Enter><Left>ca<screen>y<screen>");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(message(r.snapshots[0]), "Copy ALL files in C:\\ to E:\\ ?");
    expect_image_as_shown(d, "", r.snapshots[1], 2);
    EXPECT_EQ(mtype(d.image, "A.TXT"), "alpha");
    EXPECT_EQ(mtype(d.image, "LON~" + listed_names(r.snapshots[1], 2)[1].substr(4)), std::string(1300, 'l'));
    std::vector<MdirRow> rows = mdir(d.image, "");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].date, "2021-03-04") << "the copy keeps the source's date";
    EXPECT_EQ(rows[0].time, "5:06");
    EXPECT_EQ(rows[0].long_name, "") << "no long names written";
    EXPECT_EQ(mattrib(d.image, "A.TXT"), "A");
}

TEST(FatImageCommands, CopyOffTheImageWritesNothingToIt) {
    use_utc();
    ImageDrives d;
    d.put("READ.ME", "read me");
    d.put("Long File Name.txt", "long");
    d.tree.dir("c/BACK");
    std::string before = d.bytes();
    SessionResult r = d.run("<F5>E:<Enter><F6>C:\\BACK<Enter><Left>ca<screen>y<screen>");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(message(r.snapshots[0]), "Copy ALL files in E:\\ to C:\\BACK\\ ?");
    EXPECT_EQ(host_files(d.tree, "c/BACK"), (Files{{"longfi~1.txt", "long"}, {"read.me", "read me"}}))
        << "short names, in lower case";
    EXPECT_EQ(d.bytes(), before);
    std::vector<MdirRow> rows = mdir(d.image, "");
    struct stat st{};
    ASSERT_EQ(::stat((d.c / "BACK" / "read.me").c_str(), &st), 0);
    std::tm* t = std::gmtime(&st.st_mtime);
    char when[32];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %d:%02d", t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, t->tm_hour,
                  t->tm_min);
    EXPECT_EQ(std::string(when), rows[0].date + " " + rows[0].time) << "the host copy has the image entry's date";
    expect_image_as_shown(d, "", r.snapshots[1], 1);
}

// A command in a run of its own, on the image as the commands before it left it: the keys, the
// question it asks first (none: ""), and what holds after it: the image clean and as the
// panels show it (each directory of the image with the window that shows it), the left
// window's names, files of the image by their contents and attributes, a host directory's files.
struct ImageCommand {
    const char* name;
    std::string keys;
    std::string question;
    std::vector<std::pair<std::string, int>> shown;
    Names listed;
    std::vector<std::pair<std::string, std::string>> contents, attributes;
    std::string host_dir;
    Files host;
};

void run_each(const ImageDrives& d, const std::vector<ImageCommand>& commands) {
    for (const ImageCommand& c : commands) {
        SCOPED_TRACE(c.name);
        SessionResult r = d.run(c.keys);
        ASSERT_EQ(r.status, 0) << r.message;
        size_t after = c.question.empty() ? 0 : 1;
        ASSERT_GT(r.snapshots.size(), after);
        if (!c.question.empty()) {
            EXPECT_EQ(message(r.snapshots[0]), c.question);
        }
        for (const auto& [dir, window] : c.shown) expect_image_as_shown(d, dir, r.snapshots[after], window);
        if (!c.listed.empty()) {
            EXPECT_EQ(listed_names(r.snapshots[after], 1), c.listed);
        }
        for (const auto& [path, text] : c.contents) EXPECT_EQ(mtype(d.image, path), text) << path;
        for (const auto& [path, flags] : c.attributes) EXPECT_EQ(mattrib(d.image, path), flags) << path;
        if (!c.host_dir.empty()) {
            EXPECT_EQ(host_files(d.tree, c.host_dir), c.host);
        }
    }
}

// A new directory, A.TXT moved into it, B.TXT renamed, C.TXT deleted. The left panel is on
// the image; its rows are the directory first, then the files by name.
TEST(FatImageCommands, MakeDirectoryMoveRenameAndDeleteOnTheImage) {
    use_utc();
    ImageDrives d;
    d.put("A.TXT", "alpha");
    d.put("B.TXT", "bravo");
    d.put("C.TXT", std::string(2000, 'c'));
    run_each(d, {
        {"make a directory", "<F5>E:<Enter><F10>NEWDIR<Enter><screen>", "", {{"", 1}},
         {"NEWDIR", "A.TXT", "B.TXT", "C.TXT"}, {}, {}, "", {}},
        {"move", "<F5>E:<Enter><F6>E:\\NEWDIR<Enter><Left><Down>mc<screen>y<screen>",
         "Move E:\\A.TXT to E:\\NEWDIR\\ ?", {{"", 1}, {"NEWDIR", 2}}, {}, {{"NEWDIR/A.TXT", "alpha"}}, {}, "", {}},
        {"rename", "<F5>E:<Enter><Down>rBETA.TXT<Enter><screen>", "", {{"", 1}}, {}, {{"BETA.TXT", "bravo"}}, {}, "",
         {}},
        {"delete", "<F5>E:<Enter><Down><Down>dc<screen>y<screen>", "Delete E:\\C.TXT ?", {{"", 1}},
         {"NEWDIR", "BETA.TXT"}, {}, {}, "", {}},
    });
}

// Protect and hide set the bits on the image; Backup of the image to C:\SAVE copies the
// archived files and clears their archive bits.
TEST(FatImageCommands, AttributeKeysAndBackupOnTheImage) {
    use_utc();
    ImageDrives d;
    d.put("A.TXT", "alpha");
    d.put("B.TXT", "bravo");
    d.tree.dir("c/SAVE");
    run_each(d, {
        {"protect", "<F5>E:<Enter><S-F5>c<screen>", "", {{"", 1}}, {}, {}, {{"A.TXT", "AR"}}, "", {}},
        {"hide", "<F5>E:<Enter><Down><S-F3>c<screen>", "", {{"", 1}}, {}, {}, {{"B.TXT", "AH"}}, "", {}},
        {"backup", "<F5>E:<Enter><F6>C:\\SAVE<Enter><Left>b<screen>y<screen>", "Backup E:\\ to C:\\SAVE\\ ?",
         {{"", 1}}, {}, {}, {{"A.TXT", "R"}, {"B.TXT", "H"}}, "c/SAVE", {{"a.txt", "alpha"}, {"b.txt", "bravo"}}},
    });
}

// A sub-directory with the archive bit (other DOS tools set it) is skipped by Backup and keeps
// its attribute byte; the file beside it is backed up.
TEST(FatImageCommands, BackupSkipsADirectoryWithTheArchiveBit) {
    use_utc();
    ImageDrives d;
    d.put("A.TXT", "alpha");
    mmd(d.image, "SUB");
    mattrib_set(d.image, "+a", "SUB");
    ASSERT_EQ(mattrib(d.image, "SUB"), "A");
    d.tree.dir("c/SAVE");
    SessionResult r = d.run("<F5>E:<Enter><F6>C:\\SAVE<Enter><Left>b<screen>y");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 2u);
    EXPECT_EQ(message(r.snapshots[0]), "Backup E:\\ to C:\\SAVE\\ ?");
    const machine::Snapshot& s = r.snapshots[1];
    EXPECT_EQ(message(s), "cLearmarks  View  Edit  Copy  Delete  Move  Rename  Backup  eXecute  Shell  Quit");
    EXPECT_EQ(host_files(d.tree, "c/SAVE"), (Files{{"a.txt", "alpha"}}));
    EXPECT_EQ(mattrib(d.image, "A.TXT"), "");
    EXPECT_EQ(mattrib(d.image, "SUB"), "A") << "the directory's byte is left as it was";
    expect_image_as_shown(d, "", s, 1);
    EXPECT_EQ(listed_names(s, 1), (Names{"SUB", "A.TXT"}));
    EXPECT_EQ(listed_names(s, 2), (Names{".", "..", "A.TXT"}));
    EXPECT_EQ(s.cursor_row, 2);
    EXPECT_EQ(s.cursor_col, 1);
}

// Fills an image from mcopy until fewer than free clusters are left.
void fill(ImageDrives& d, uint32_t leave_clusters) {
    ClusterCounts counts = fsck_clusters(d.image);
    uint32_t free = counts.total - counts.used;
    if (free > leave_clusters) d.put("FILL.DAT", std::string(static_cast<size_t>(free - leave_clusters) * CLUSTER, 'f'));
}

TEST(FatImageCommands, AFullFloppyImageOffersAChangeOfDiskWithItsRealFreeFigure) {
    ImageDrives d('A');
    fill(d, 0);
    d.tree.file("c/F.TXT", "floppy");
    SessionResult r = d.run("<F6>A:<Enter><Left><screen>ccy<screen>n");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_NE(row_slice(r.snapshots[0], STATUS_ROW, 41, 38).find("disk left:    0K"), std::string::npos)
        << row_text(r.snapshots[0], STATUS_ROW);
    EXPECT_EQ(message(r.snapshots[1]), "insufficient space, do you wish to change disk? (Y/N)");
    EXPECT_EQ(fsck_fat(d.image).status, 0);
}

TEST(FatImageCommands, AFileThatDoesNotFitANearlyFullImageIsRefusedBeforeAnythingIsWritten) {
    ImageDrives d;
    fill(d, 3);
    d.tree.file("c/BIG.DAT", std::string(4 * CLUSTER, 'b'));
    std::string before = d.bytes();
    SessionResult r = d.run("<F6>E:<Enter><Left><screen>ccy<screen><Enter>");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_NE(row_slice(r.snapshots[0], STATUS_ROW, 41, 38).find("disk left:    1K"), std::string::npos)
        << row_text(r.snapshots[0], STATUS_ROW) << " (3 clusters of 512 bytes)";
    EXPECT_EQ(message(r.snapshots[1]), "insufficient disk space to continue  Press any key to continue");
    EXPECT_EQ(d.bytes(), before);
}

}  // namespace
