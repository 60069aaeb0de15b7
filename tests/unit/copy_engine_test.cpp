// The copy engine on a real machine: the space check with its floppy offer, and what copy_file
// leaves on the host (contents, date, attributes, host name) where no session can show it.
#include "program/fileops/copy_engine.hpp"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "program/platform/memory_pool.hpp"
#include "program/platform/static_data.hpp"
#include "program/screen/frames.hpp"
#include "program/screen/window.hpp"
#include "support/dos_fixture.hpp"
#include "unit/screen_block.hpp"

namespace {

namespace fs = std::filesystem;
using namespace fileops;
using platform::text_at;
using testing_support::DosFixture;
using testing_support::TempTree;

// Runs copy_file, check_destination_space and the entry-list helpers against real host directories
// and checks both what they return and what they leave behind. Engine builds the machine, makes
// the program's transfer area the current one and defines the message window, in that order,
// before a test calls the engine. Key presses are scripted through the constructor, so a test that
// expects a question or an error message must supply the keys that answer it. Results are then
// read from the host files, from the bottom screen row and from the machine's table of open files.
struct Engine {
    // D is a second directory; A a floppy of 512-byte clusters with free_a clusters left.
    explicit Engine(const std::string& keys = "", uint16_t free_a = 0)
        : f([&](machine::MachineConfig& c) {
              c.drives.push_back({'D', other.root.string()});
              c.drives.push_back({'A', floppy.root.string()});
              // Cluster bytes, total clusters, free clusters. With the default free_a of 0 the
              // floppy is full, so even a 1-byte file does not fit.
              c.geometry['A'] = {512, 720, free_a};
          }, keys) {
        dirmodel::set_transfer_area();
        f.dta = platform::static_near(platform::statics().transfer_area[0]);
        screen::init_windows();
        screen::define_window(screen::WINDOW_MESSAGE, screen::ATTR_NORMAL, 23, 0, 24, 79, 0);
    }
    char* text(const std::string& s) { return f.c_text(s); }
    // The default stamp is 1 January 1993, 9:00: 0x1A21 is 13 * 512 + 1 * 32 + 1, counted from
    // 1980, and 0x4800 is 9 * 2048.
    bool copy(const std::string& source_dir, const std::string& name, const std::string& destination_dir,
              uint16_t date = 0x1A21, uint16_t time = 0x4800) {
        return copy_file(text(source_dir), text(name), date, time, text(destination_dir));
    }
    // The message line as the last message left it.
    std::string message() {
        std::string row = screen_block::glyphs(machine::take_snapshot(f.ds->m.video, 0), 24, 1, 79);
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
        // erased and the result is empty.
        return row.erase(row.find_last_not_of(' ') + 1);
    }
    bool handles_closed() const {
        // Goes through the whole table, so a source or a destination left open shows up, after a
        // failed copy as well as a good one.
        for (const auto& h : f.ds->m.drives.files)
            if (h) return false;
        return true;
    }
    // Declared before f because f's constructor runs the configuration lambda, which reads both
    // roots; they also outlive the machine that uses them.
    TempTree other, floppy;
    DosFixture f;
};

dirmodel::DirEntry entry_of_size(uint32_t size) {
    dirmodel::DirEntry e{};
    // The size is kept as two 16-bit halves: 0xFFFFFFFF becomes 0xFFFF in both, while 2049 leaves
    // the high half 0.
    e.size_low = static_cast<uint16_t>(size);
    e.size_high = static_cast<uint16_t>(size >> 16);
    return e;
}

bool writable(const fs::path& p) { return (fs::status(p).permissions() & fs::perms::owner_write) != fs::perms::none; }

TEST(CopyFile, GivesTheCopyTheSourcesBytesTimeAndHostNameButNoAttributes) {
    Engine e;
    // 70003 bytes are more than a 16-bit count can hold, so one block cannot carry the file; the
    // different tail shows that the last part arrived too.
    fs::path source = e.f.tree.file("Long File Name.html", std::string(70000, 'x') + "end");
    // 0x27 is archive, system, hidden and read-only together. It is set before the chmod because
    // Linux wants write permission on a file to set a user attribute.
    ASSERT_EQ(::setxattr(source.c_str(), "user.DOSATTRIB", "0x27", 4, 0), 0);
    ::chmod(source.c_str(), 0444);
    // copy_file is given the DOS alias, as a panel would have it, so the long host name has to be
    // found again from the alias.
    std::string alias = e.f.names("C:\\*.*").at(0);
    ASSERT_TRUE(e.copy("C:\\", alias, "D:\\"));
    fs::path copy = e.other.root / "Long File Name.html";
    ASSERT_TRUE(fs::exists(copy)) << "the copy keeps the source's host name";
    EXPECT_EQ(e.other.read("Long File Name.html"), e.f.tree.read("Long File Name.html"));
    EXPECT_TRUE(writable(copy)) << "created with attribute 0";
    std::vector<testing_support::FindRow> rows = e.f.find_all("D:\\*.*");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].attributes, 0x20) << "only the archive bit, set by the write";
    // The stamp comes from the arguments of copy(); the source was created a moment ago and
    // carries today's date on the host.
    EXPECT_EQ(rows[0].date, 0x1A21);
    EXPECT_EQ(rows[0].time, 0x4800);
    EXPECT_TRUE(e.handles_closed());
}

TEST(CopyFile, ZeroByteFile) {
    Engine e;
    e.f.tree.file("EMPTY");
    // The trailing dot is a DOS name with an empty extension; the host file is still called EMPTY.
    ASSERT_TRUE(e.copy("C:\\", "EMPTY.", "D:\\"));
    EXPECT_TRUE(fs::exists(e.other.root / "EMPTY"));
    EXPECT_EQ(fs::file_size(e.other.root / "EMPTY"), 0u);
    // The date has to be set even though no byte was written.
    EXPECT_EQ(e.f.find_all("D:\\*.*").at(0).date, 0x1A21);
}

TEST(CopyFile, ReadOnlyDestinationIsAskedAboutYesReplacesNoLeavesIt) {
    for (const char* answer : {"n", "y"}) {
        SCOPED_TRACE(answer);
        // A new machine for each answer, with that answer as its single key.
        Engine e(answer);
        e.f.tree.file("F.TXT", "new");
        // The same DOS name as the source but another host spelling, which lets the test tell a
        // replaced file from one that was overwritten in place.
        fs::path old = e.other.file("f.txt", "old");
        ::chmod(old.c_str(), 0444);
        bool yes = answer[0] == 'y';
        EXPECT_EQ(e.copy("C:\\", "F.TXT", "D:\\"), yes);
        EXPECT_EQ(e.message(), "D:\\F.TXT is protected. Delete it?");
        if (yes) {
            EXPECT_FALSE(e.other.exists("f.txt"));
            EXPECT_EQ(e.other.read("F.TXT"), "new") << "the copy takes the source's host name";
            EXPECT_TRUE(writable(e.other.root / "F.TXT"));
        } else {
            EXPECT_EQ(e.other.read("f.txt"), "old");
            EXPECT_FALSE(writable(old));
        }
        EXPECT_TRUE(e.handles_closed());
    }
}

// The other failures are session cases; this one needs a destination no panel can show.
TEST(CopyFile, MissingDestinationDirectoryCannotBeCreated) {
    // The space answers the "Press any key" at the end of the error message.
    Engine e(" ");
    e.f.tree.file("F.TXT", "keep");
    EXPECT_FALSE(e.copy("C:\\", "F.TXT", "C:\\NONE\\"));
    EXPECT_EQ(e.message(), "Cannot create C:\\NONE\\F.TXT  Press any key to continue");
    EXPECT_EQ(e.f.tree.read("F.TXT"), "keep");
    EXPECT_TRUE(e.handles_closed());
}

TEST(CopyFile, NoBufferBelowOneBlockOfPool) {
    Engine e(" ");
    e.f.tree.file("F.TXT", "data");
    // The texts are made before the loop below uses up the pool, which is why this test calls
    // copy_file itself and not copy(). The loop stops once the largest free block is smaller than
    // COPY_BLOCK.
    char* source = e.text("C:\\");
    char* name = e.text("F.TXT");
    char* destination = e.text("D:\\");
    while (platform::pool_largest() >= COPY_BLOCK) platform::pool_alloc(static_cast<uint16_t>(COPY_BLOCK - 8));
    EXPECT_FALSE(copy_file(source, name, 0, 0, destination));
    EXPECT_EQ(e.message(), "No memory left for copy buffer  Press any key to continue");
    // The failure must not leave an empty destination file behind.
    EXPECT_TRUE(fs::is_empty(e.other.root));
    EXPECT_TRUE(e.handles_closed());
}

TEST(SpaceCheck, ClustersAgainstTheFreeCount) {
    struct Case {
        const char* name;
        const char* geometry;  // D's
        uint32_t size;
        bool go_on;
        const char* message;  // empty: none
    };
    // Needed clusters are rounded up: 6000 bytes at 2048 need 3, since two hold 4096. The last
    // case needs 8388608 clusters, whose low 16 bits are all 0, so a count cut to 16 bits would
    // look as if nothing were needed. D is no floppy, so a failure gives the plain message and no
    // offer to change disks.
    const Case cases[] = {
        {"0 bytes need no cluster", "2048,100,0", 0, true, ""},
        {"one cluster exactly", "2048,100,1", 2048, true, ""},
        {"one byte more needs two", "2048,100,1", 2049, false, "insufficient disk space to continue  Press any key to continue"},
        {"free equal to needed", "2048,100,3", 6000, true, ""},
        {"4 GiB less one needs more clusters than 16 bits hold", "512,65000,65000", 0xFFFFFFFFu, false,
         "insufficient disk space to continue  Press any key to continue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree other;
        unsigned cluster = 0, total = 0, free = 0;
        std::sscanf(c.geometry, "%u,%u,%u", &cluster, &total, &free);
        DosFixture f([&](machine::MachineConfig& m) {
            m.drives.push_back({'D', other.root.string()});
            m.geometry['D'] = {static_cast<uint16_t>(cluster), static_cast<uint16_t>(total), static_cast<uint16_t>(free)};
        }, " ");
        screen::init_windows();
        screen::define_window(screen::WINDOW_MESSAGE, screen::ATTR_NORMAL, 23, 0, 24, 79, 0);
        EXPECT_EQ(check_destination_space(f.c_text("D:\\"), entry_of_size(c.size)), c.go_on);
        std::string row = screen_block::glyphs(machine::take_snapshot(f.ds->m.video, 0), 24, 1, 79);
        EXPECT_EQ(row.erase(row.find_last_not_of(' ') + 1), c.message);
    }
}

// A host disk's free count saturates at 65535 clusters: the check cannot show a file too big
// there and lets the copy find out.
TEST(SpaceCheck, SaturatedHostFreeCountLetsTheFileGo) {
    Engine e;
    // Function 36h with DL 4 asks about D, which has no set geometry here; BX returns the free
    // clusters.
    e.f.call(0x3600, 0, 0, 4);
    if (e.f.last.bx != SATURATED_CLUSTERS) GTEST_SKIP() << "the host disk has fewer than 65535 clusters free";
    EXPECT_TRUE(check_destination_space(e.text("D:\\"), entry_of_size(0xFFFFFFFFu)));
}

TEST(SpaceCheck, InvalidDriveAndTheFloppyOffer) {
    {
        Engine e(" ");
        EXPECT_FALSE(check_destination_space(e.text("Q:\\"), entry_of_size(1)));
        EXPECT_EQ(e.message(), "destination drive invalid  Press any key to continue");
    }
    {
        // The y answers the question and the space the "change disk now" message. The free count
        // stays 0 throughout, so yes alone is enough for true.
        Engine e("y ");
        EXPECT_TRUE(check_destination_space(e.text("A:\\"), entry_of_size(1))) << "yes: go on to the changed disk";
        EXPECT_EQ(e.message(), "change disk now   Press any key to continue");
    }
    {
        Engine e("n");
        EXPECT_FALSE(check_destination_space(e.text("A:\\"), entry_of_size(1)));
        EXPECT_EQ(e.message(), "insufficient space, do you wish to change disk? (Y/N)");
    }
    {
        // 512 bytes fill the one free cluster exactly. There is no key in the script because none
        // should be read.
        Engine e("", 1);
        EXPECT_TRUE(check_destination_space(e.text("A:\\"), entry_of_size(512))) << "it fits: no question";
    }
}

TEST(EntryList, RemoveSlotAndCountMarked) {
    testing_support::DataSegmentFixture ds;
    platform::Near list = ds.near_buffer(dirmodel::ENTRY_LIST_BYTES);
    platform::Near records[3];
    for (int i = 0; i < 3; ++i) {
        records[i] = ds.near_buffer(dirmodel::DIR_ENTRY_BYTES);
        dirmodel::slot(list, i + 1) = records[i];
        // Slots count from 1, so i == 1 is slot 2: slots 1 and 3 are marked, slot 2 is plain.
        dirmodel::entry_at(list, i + 1).colour = i == 1 ? dirmodel::PLAIN_COLOUR : dirmodel::MARK_COLOUR;
    }
    // A 0 slot ends the list.
    dirmodel::slot(list, 4) = 0;
    EXPECT_EQ(count_marked(list), 2);
    remove_entry_slot(list, 3);
    EXPECT_EQ(dirmodel::slot(list, 3), 0) << "the last slot: the list ends one earlier";
    EXPECT_EQ(count_marked(list), 1);
    // The record of slot 2 moves down to slot 1 and the end mark follows it; what is left is the
    // plain entry, so the marked count drops to 0.
    remove_entry_slot(list, 1);
    EXPECT_EQ(dirmodel::slot(list, 1), records[1]);
    EXPECT_EQ(dirmodel::slot(list, 2), 0);
    EXPECT_EQ(count_marked(list), 0);
}

}  // namespace
