// Whole runs with a FAT image as drive A: the panel shows the image's label, entries and free
// figure; a damaged image gives the program's own messages and one line at exit naming it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "support/fat_tools.hpp"
#include "support/session.hpp"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

constexpr int MESSAGE_ROW = 24, STATUS_ROW = 22;

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

struct ImageRun {
    TempTree t;
    fs::path c = t.dir("c");
    fs::path image = make_fat_image(t.root, "floppy.img", 1440, {"-n", "WORK DISK"});
    void put(const std::string& target, const std::string& contents) {
        mcopy_in(image, t.file("put.tmp", contents), target);
        fs::remove(t.root / "put.tmp");
    }
    SessionResult run(const std::string& keys) {
        return run_session(options_from({"--drive", "C=" + c.string(), "--drive", "A=" + image.string()}),
                           "<F5>A:<Enter>" + keys);
    }
};

TEST(FatImageSession, APanelOnAnImageShowsItsLabelEntriesAndFreeSpace) {
    ImageRun d;
    d.put("README.TXT", std::string(1500, 'r'));
    mmd(d.image, "GAMES");
    SessionResult r = d.run("<screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.snapshots.size(), 1u);
    const machine::Snapshot& s = r.snapshots[0];
    EXPECT_NE(row_slice(s, 0, 0, 39).find("WORK DISK"), std::string::npos) << row_text(s, 0);
    EXPECT_NE(row_slice(s, 1, 0, 39).find("A:"), std::string::npos) << row_text(s, 1);
    EXPECT_EQ(row_slice(s, 2, 3, 18), "GAMES        <DIR>");
    EXPECT_EQ(row_slice(s, 3, 3, 19), "README   TXT     2K") << "1500 bytes in one-cluster units of 512";
    ClusterCounts counts = fsck_clusters(d.image);
    std::string left = std::to_string((counts.total - counts.used) / 2) + "K";
    EXPECT_NE(row_slice(s, STATUS_ROW, 0, 39).find("disk left: " + left), std::string::npos)
        << row_text(s, STATUS_ROW) << " vs " << left;
}

TEST(FatImageSession, ADamagedImageGivesTheProgramsMessageAndANoteAtExit) {
    ImageRun d;
    d.put("BAD.TXT", "was here");
    std::string before;
    {
        // The root directory of a 1.44M floppy: after the boot sector and two FATs of 9
        // sectors, below the label; the second slot's cluster past the end of the disk.
        std::fstream f(d.image, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(19 * 512 + 32 + 26);
        f.put('\xF0');
        f.put('\x0F');
    }
    {
        std::ifstream f(d.image, std::ios::binary);
        before.assign(std::istreambuf_iterator<char>(f), {});
    }
    SessionResult r = d.run("Vt<screen><Enter>q");
    ASSERT_EQ(r.status, 0) << r.message;
    ASSERT_FALSE(r.snapshots.empty());
    EXPECT_EQ(trimmed(row_slice(r.snapshots.back(), MESSAGE_ROW, 0, 80)),
              " A:\\BAD.TXT not on disk  Press any key to continue");
    EXPECT_NE(r.notes.find("the image " + d.image.string() + " is damaged"), std::string::npos) << r.notes;
    EXPECT_EQ(std::count(r.notes.begin(), r.notes.end(), '\n'), 1) << "one line";
    std::ifstream f(d.image, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), before) << "nothing written to a damaged image";
}

}  // namespace
