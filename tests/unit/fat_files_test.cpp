// Files of FAT images under handles: create, write, read, seek, cut, the date and time, full
// disks and full directories, each checked afterwards with fsck.fat -n and mtools.
#include <gtest/gtest.h>

#include "machine/dosdefs/attribute_bits.hpp"
#include "machine/fatimage/fat_entries.hpp"
#include "machine/fatimage/fat_files.hpp"
#include "support/fat_tools.hpp"

namespace {

using namespace machine;
using testing_support::dos_names;
using testing_support::FatDisk;

// fsck.fat reads the image on its own, so a handle's pending changes must be flushed before this
// is called, as write_text does.
void expect_clean(const FatDisk& disk) {
    testing_support::ToolRun fsck = testing_support::fsck_fat(disk.image);
    EXPECT_EQ(fsck.status, 0) << fsck.output;
}

// The period of 61 does not divide a cluster size: 512 is 8 times 61 plus 24, so the second
// cluster starts 24 steps into the cycle. Clusters that were swapped or read twice therefore show
// up as different text.
std::string pattern(size_t size, char seed) {
    std::string s(size, ' ');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i % 61);
    return s;
}

// A write, then what the record holds written, as a close or a key wait writes it, so that
// mtools and fsck see the file as the write left it.
uint32_t write_text(FatDisk& disk, FatFile& f, const std::string& text) {
    // A full disk is not an error from fat_write: it returns 0 with a smaller count, which is why
    // the count is handed back for callers to check.
    uint32_t done = 0;
    EXPECT_EQ(fat_write(disk.volume, f, reinterpret_cast<const uint8_t*>(text.data()),
                        static_cast<uint32_t>(text.size()), done),
              0);
    EXPECT_EQ(fat_flush(disk.volume, f), 0);
    return done;
}

// Origin 0 counts from the start, 1 from the current position and 2 from the end; the result is
// the position from the start.
uint32_t seek_to(FatDisk& disk, FatFile& f, uint8_t origin, int32_t offset) {
    uint32_t position = 0;
    EXPECT_EQ(fat_seek(disk.volume, f, origin, offset, position), 0);
    return position;
}

// The lookup goes by path, not through the handle, so it shows what the directory itself holds.
FatEntry entry_of(FatDisk& disk, const std::string& path) {
    FatEntry e;
    EXPECT_EQ(fat_lookup(disk.volume, dos_names(path), e), 0) << path;
    return e;
}

TEST(FatFiles, WrittenFilesAreWhatMtoolsReads) {
    struct Case {
        const char* name;
        unsigned kb;
        std::vector<std::string> options;
        size_t size;
        // The most bytes passed in one write, so that the same contents can arrive in pieces that
        // do or do not match the clusters.
        uint32_t chunk;
    };
    // The sizes and pieces are chosen against the clusters: 5000 bytes in pieces of 700 keep
    // crossing 512-byte boundaries, while 40000 bytes with 16K clusters fill two and part of a
    // third.
    const Case cases[] = {
        {"one byte on a 360K floppy", 360, {}, 1, 4096},
        {"clusters in odd pieces on a 1.44M floppy", 1440, {}, 5000, 700},
        {"FAT16 in whole clusters", 16384, {"-F", "16"}, 64 * 1024, 2048},
        {"FAT16 of 16K clusters", 300000, {"-F", "16", "-s", "32"}, 40000, 65535},
        {"empty", 720, {}, 0, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FatDisk disk(c.kb, c.options);
        ASSERT_EQ(fat_make_directory(disk.volume, dos_names("DIR")), 0);
        std::string contents = pattern(c.size, 'A');
        ASSERT_TRUE(disk.write_file("DIR\\FILE.DAT", contents, c.chunk));
        expect_clean(disk);
        EXPECT_EQ(testing_support::mtype(disk.image, "DIR/FILE.DAT"), contents);
        std::vector<testing_support::MdirRow> rows = testing_support::mdir(disk.image, "DIR");
        // "." and ".." come first, so the file is row 2.
        ASSERT_EQ(rows.size(), 3u);
        // The date and time depend on when the test runs, so they are taken from the entry and
        // compared with what mdir shows.
        FatEntry e = entry_of(disk, "DIR\\FILE.DAT");
        EXPECT_EQ(rows[2], (testing_support::MdirRow{.name = "FILE.DAT",
                                                     .size = c.size,
                                                     .date = testing_support::dos_date_text(e.date),
                                                     .time = testing_support::dos_time_text(e.time),
                                                     .long_name = ""}));
        EXPECT_EQ(testing_support::mattrib(disk.image, "DIR/FILE.DAT"), "A");
        EXPECT_EQ(disk.read_file("DIR\\FILE.DAT"), contents);
    }
}

TEST(FatFiles, OverwriteSeekPastTheEndAndCut) {
    FatDisk disk(1440);
    FatFile f;
    ASSERT_EQ(fat_create(disk.volume, dos_names("F.BIN"), 0, f), 0);
    // The model is a plain string given the same changes as the file; after each step the file
    // must equal it.
    std::string model = pattern(1500, 'a');
    write_text(disk, f, model);
    struct Step {
        const char* name;
        uint8_t origin;
        int32_t offset;
        std::string data;  // empty: a write of 0 bytes, which cuts or extends to the position
    };
    // Steps build on each other. The length goes from 1500 to 4001 with the Z at 4000, to 4002
    // when "!+" starts one byte before the end, then to 1000, 512, 2000 and 0. The last step moves
    // 3 on from position 0 and leaves 6 bytes, the first three of them zeros.
    const Step steps[] = {
        {"overwrite at the start", 0, 0, "XY"},
        {"overwrite across a cluster boundary", 0, 510, "0123"},
        {"past the end: the gap reads as zeros", 0, 4000, "Z"},
        {"from the end", 2, -1, "!+"},
        {"cut inside a cluster", 0, 1000, ""},
        {"cut to a cluster boundary", 0, 512, ""},
        {"extend by a write of nothing", 0, 2000, ""},
        {"cut to nothing", 0, 0, ""},
        {"write again from nothing", 1, 3, "abc"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        uint32_t at = seek_to(disk, f, s.origin, s.offset);
        if (s.data.empty()) {
            // One resize models both directions of an empty write: it cuts at the position or
            // fills up to it with zeros.
            model.resize(at, '\0');
        } else {
            // The model has to grow first, since replace needs a start that lies within the
            // string.
            if (model.size() < at + s.data.size()) model.resize(at + s.data.size(), '\0');
            model.replace(at, s.data.size(), s.data);
        }
        EXPECT_EQ(write_text(disk, f, s.data), s.data.size());
        expect_clean(disk);
        EXPECT_EQ(testing_support::mtype(disk.image, "F.BIN"), model);
        EXPECT_EQ(entry_of(disk, "F.BIN").size, model.size());
    }
    // The final 6 bytes fit one cluster, so those of the longer stages must have been freed. The
    // root directory does not count, as it lies outside the clusters.
    EXPECT_EQ(testing_support::fsck_clusters(disk.image).used, 1u);
}

TEST(FatFiles, CreateOverAFileEmptiesItAndGivesItsClustersBack) {
    FatDisk disk(720);
    // Big enough for several clusters, and hidden, so that both the old chain and the old
    // attributes can be seen to go.
    disk.put("OLD.TXT", pattern(9000, 'o'));
    testing_support::run_tool("mattrib", {"-i", disk.image.string(), "+h", "::/OLD.TXT"});
    FatFile f;
    // The lower-case name must find the existing entry; the count of one row at the end shows that
    // no second entry was made.
    ASSERT_EQ(fat_create(disk.volume, dos_names("old.txt"), attr::SYSTEM, f), 0);
    expect_clean(disk);
    // An empty file owns no cluster at all, so the count falls to zero.
    EXPECT_EQ(testing_support::fsck_clusters(disk.image).used, 0u);
    EXPECT_EQ(testing_support::mattrib(disk.image, "OLD.TXT"), "AS") << "the attributes given, and archive";
    EXPECT_EQ(write_text(disk, f, "new"), 3u);
    EXPECT_EQ(testing_support::mtype(disk.image, "OLD.TXT"), "new");
    EXPECT_EQ(testing_support::mdir(disk.image).size(), 1u);
}

TEST(FatFiles, HandlesKeepDosRules) {
    FatDisk disk(720);
    disk.put("RO.TXT", "read only");
    testing_support::mmd(disk.image, "SUB");
    disk.put("SUB/X", "");
    testing_support::run_tool("mattrib", {"-i", disk.image.string(), "+r", "::/RO.TXT"});
    FatFile f;
    // The two flags are reading and writing, in that order. Read-only stands in the way of
    // writing, creating over and deleting, but the open for reading alone further down succeeds.
    EXPECT_EQ(fat_open(disk.volume, dos_names("RO.TXT"), true, true, f), dos_error::ACCESS_DENIED);
    EXPECT_EQ(fat_create(disk.volume, dos_names("RO.TXT"), 0, f), dos_error::ACCESS_DENIED);
    EXPECT_EQ(fat_delete(disk.volume, dos_names("RO.TXT")), dos_error::ACCESS_DENIED);
    EXPECT_EQ(fat_open(disk.volume, dos_names("SUB"), true, false, f), dos_error::ACCESS_DENIED);
    EXPECT_EQ(fat_create(disk.volume, dos_names("SUB"), 0, f), dos_error::ACCESS_DENIED);
    EXPECT_EQ(fat_open(disk.volume, dos_names("NONE"), true, false, f), dos_error::FILE_NOT_FOUND);
    EXPECT_EQ(fat_create(disk.volume, dos_names("NONE\\X"), 0, f), dos_error::PATH_NOT_FOUND);
    // The root has no X, so it is the directory bit that is refused here, not a name already
    // taken.
    EXPECT_EQ(fat_create(disk.volume, dos_names("X"), attr::DIRECTORY, f), dos_error::ACCESS_DENIED);

    ASSERT_EQ(fat_open(disk.volume, dos_names("RO.TXT"), true, false, f), 0);
    uint32_t done = 0;
    uint8_t byte = 0;
    EXPECT_EQ(fat_write(disk.volume, f, &byte, 1, done), dos_error::ACCESS_DENIED) << "opened for reading";
    // A write of 0 bytes would cut the file at the position, so it needs write access like any
    // other.
    EXPECT_EQ(fat_write(disk.volume, f, nullptr, 0, done), dos_error::ACCESS_DENIED);
    uint32_t position = 0;
    // The handle is at position 0, so one byte back would be before the start.
    EXPECT_EQ(fat_seek(disk.volume, f, 1, -1, position), dos_error::ACCESS_DENIED) << "before the start";
    // Origins go from 0 to 2, so 3 is an invalid function and not a bad position.
    EXPECT_EQ(fat_seek(disk.volume, f, 3, 0, position), dos_error::INVALID_FUNCTION);

    FatFile w;
    ASSERT_EQ(fat_open(disk.volume, dos_names("SUB\\X"), false, true, w), 0);
    EXPECT_EQ(fat_read(disk.volume, w, &byte, 1, done), dos_error::ACCESS_DENIED) << "opened for writing";
    // A handle whose entry has gone is no longer valid, even once another file takes its slot.
    ASSERT_EQ(fat_delete(disk.volume, dos_names("SUB\\X")), 0);
    // The handle was good for writing until the delete, so the error is about the handle, not
    // about access.
    EXPECT_EQ(fat_write(disk.volume, w, &byte, 1, done), dos_error::INVALID_HANDLE);
    ASSERT_TRUE(disk.write_file("SUB\\Y", "y"));
    // Y now exists in the same directory; the old handle must not write into it.
    EXPECT_EQ(fat_write(disk.volume, w, &byte, 1, done), dos_error::INVALID_HANDLE);
    expect_clean(disk);
}

TEST(FatFiles, DateAndTimeSetThroughAHandleStay) {
    FatDisk disk(1440);
    FatFile f;
    ASSERT_EQ(fat_create(disk.volume, dos_names("DATED.TXT"), 0, f), 0);
    write_text(disk, f, "before");
    // DOS packing: the year from 1980 in the top bits, then month and day; hours, minutes, then
    // seconds in steps of two, so the 5 means 10 seconds.
    const uint16_t date = ((1994 - 1980) << 9) | (7 << 5) | 14, time = (9 << 11) | (26 << 5) | 5;
    ASSERT_EQ(fat_set_file_time(disk.volume, f, date, time), 0);
    // This second write would normally stamp the entry with the current time; a date set through
    // the handle has to outlast it.
    write_text(disk, f, " and after");
    FatEntry e;
    ASSERT_EQ(fat_file_entry(disk.volume, f, e), 0);
    EXPECT_EQ(e.date, date);
    EXPECT_EQ(e.time, time);
    EXPECT_TRUE(e == entry_of(disk, "DATED.TXT")) << "the handle's entry is the path's";
    std::vector<testing_support::MdirRow> rows = testing_support::mdir(disk.image);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].date, "1994-07-14");
    EXPECT_EQ(rows[0].time, "9:26");
    // 6 bytes of "before" and 10 of " and after", which shows that the later write reached the
    // entry while the date stayed.
    EXPECT_EQ(rows[0].size, 16u);
}

TEST(FatFiles, FullDiskWritesWhatFitsAndCountsItsFreeClusters) {
    FatDisk disk(360);
    FatSpace space;
    ASSERT_EQ(fat_free_space(disk.volume, space), 0);
    const uint32_t cluster = space.sectors_per_cluster * space.bytes_per_sector;
    // All the free bytes of the disk. Creating FILL.DAT takes none of them, as its entry goes in
    // the root.
    const uint32_t room = space.free_clusters * cluster;
    FatFile f;
    ASSERT_EQ(fat_create(disk.volume, dos_names("FILL.DAT"), 0, f), 0);
    // 100 bytes short of full still takes every cluster, leaving 100 unused bytes at the end of
    // the last one.
    std::string big = pattern(room - 100, 'f');
    EXPECT_EQ(write_text(disk, f, big), room - 100);
    EXPECT_EQ(write_text(disk, f, std::string(300, '+')), 100u) << "the rest of the last cluster only";
    // With no room at all the write still succeeds, with a count of 0.
    EXPECT_EQ(write_text(disk, f, "more"), 0u);
    ASSERT_EQ(fat_free_space(disk.volume, space), 0);
    EXPECT_EQ(space.free_clusters, 0);
    expect_clean(disk);
    EXPECT_EQ(testing_support::mtype(disk.image, "FILL.DAT"), big + std::string(100, '+'));
    // A new directory needs a cluster of its own, so it is refused although the root has free
    // entries.
    EXPECT_EQ(fat_make_directory(disk.volume, dos_names("D")), dos_error::ACCESS_DENIED);
    expect_clean(disk);
}

TEST(FatFiles, SubDirectoriesGrowAndTheRootFills) {
    FatDisk disk(360);  // 112 root entries; sub-directories of 1024-byte clusters, 32 slots each
    ASSERT_EQ(fat_make_directory(disk.volume, dos_names("MANY")), 0);
    // With "." and ".." these make 102 entries, so MANY has to grow from one cluster of 32 slots
    // to four.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(disk.write_file("MANY\\F" + std::to_string(i) + ".TXT", "x")) << i;
    // MANY and these 111 files fill the 112 root entries. The files are empty, so they take no
    // clusters and the root runs out before the disk does.
    for (int i = 1; i < 112; ++i) ASSERT_TRUE(disk.write_file("R" + std::to_string(i), "")) << i;
    FatFile f;
    EXPECT_EQ(fat_create(disk.volume, dos_names("ONEMORE"), 0, f), dos_error::ACCESS_DENIED) << "the root is full";
    EXPECT_EQ(fat_make_directory(disk.volume, dos_names("ONEMORE")), dos_error::ACCESS_DENIED);
    // A cluster taken for the refused directory and not given back would be reported here.
    expect_clean(disk);
    EXPECT_EQ(testing_support::mdir(disk.image, "MANY").size(), 102u);
    EXPECT_EQ(disk.read_file("MANY\\F99.TXT"), "x");
    // A deleted entry's slot is taken again.
    ASSERT_EQ(fat_delete(disk.volume, dos_names("R50")), 0);
    // The root was full a moment ago, so this can only succeed in the slot that R50 left.
    EXPECT_EQ(fat_create(disk.volume, dos_names("ONEMORE"), 0, f), 0);
    expect_clean(disk);
}

}  // namespace
