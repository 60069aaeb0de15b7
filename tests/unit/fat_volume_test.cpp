// FAT images as volumes: the boot sector's figures for floppies and partition images, the
// images refused and why, the label, an image that is absent, appears or is replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "machine/fatimage/fat_entries.hpp"
#include "machine/fatimage/fat_files.hpp"
#include "machine/fatimage/fat_volume.hpp"
#include "support/fat_tools.hpp"

namespace {

namespace fs = std::filesystem;
using namespace machine;
using testing_support::FatDisk;

// Each image is formatted afresh, given one file, and its figures are compared with those of
// fsck_clusters, which counts on its own. The 16K case multiplies 32 sectors by 512 bytes to
// 16384, the largest cluster size that is served, so it marks the accepted side of the limit that
// the refusal test crosses with 32768.
TEST(FatVolume, FiguresComeFromTheBootSectorAndTheFat) {
    struct Case {
        const char* name;
        unsigned kb;
        std::vector<std::string> options;
        uint16_t sectors_per_cluster;
        // Rows that leave out the last value get 512; only the 2048-byte case names another size.
        uint16_t bytes_per_sector = 512;
    };
    const Case cases[] = {
        {"360K floppy", 360, {}, 2},
        {"720K floppy", 720, {}, 2},
        {"1.2M floppy", 1200, {}, 1},
        {"1.44M floppy", 1440, {}, 1},
        {"16M FAT16", 16384, {"-F", "16"}, 4},
        {"FAT16 of 16K clusters", 300000, {"-F", "16", "-s", "32"}, 32},
        {"2048-byte sectors", 16384, {"-S", "2048"}, 4, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FatDisk disk(c.kb, c.options);
        disk.put("A.TXT", std::string(5000, 'a'));
        // Counted after the file is put in, so the used clusters include it: 5000 bytes take five
        // clusters of 1024 bytes, or ten of 512.
        testing_support::ClusterCounts counts = testing_support::fsck_clusters(disk.image);
        FatSpace space;
        ASSERT_EQ(fat_free_space(disk.volume, space), 0);
        EXPECT_EQ(space.sectors_per_cluster, c.sectors_per_cluster);
        EXPECT_EQ(space.bytes_per_sector, c.bytes_per_sector);
        EXPECT_EQ(space.total_clusters, counts.total);
        EXPECT_EQ(space.free_clusters, counts.total - counts.used) << "real figures, no saturation";
        // 5000 bytes is no multiple of a cluster size used here, so the read must follow the chain
        // on the small clusters and stop inside the last one.
        EXPECT_EQ(disk.read_file("A.TXT"), std::string(5000, 'a'));
    }
}

// A refusal is a sentence, compared whole, so a change of wording in the checker has to be made
// here too. An empty string stands for an image that can be served.
TEST(FatVolume, ImagesThatCannotBeServedAreRefusedWithTheirReason) {
    testing_support::TempTree tree;
    struct Case {
        const char* name;
        // A function rather than a path, so that an image is built only when its case runs and the
        // large ones are not all made up front.
        std::function<fs::path()> make;
        std::string reason;
    };
    auto file_of = [&](const char* name, const std::string& bytes) { return tree.file(name, bytes); };
    // A 1.44M floppy with the boot sector's word at offset set to 0.
    auto patched_floppy = [&](const char* name, std::streamoff offset) {
        fs::path p = testing_support::make_fat_image(tree.root, name, 1440);
        // Opening for input as well as output keeps the contents; output alone would truncate the
        // image and leave nothing but the patch.
        std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(offset);
        // The length is given because the bytes are zeros, which a write of a C string would take
        // for its end.
        f.write("\0\0", 2);
        return p;
    };
    const Case cases[] = {
        {"32K clusters",
         [&] { return testing_support::make_fat_image(tree.root, "big.img", 200000, {"-F", "16", "-s", "64"}); },
         "its clusters of 32768 bytes are larger than the 16384 served"},
        {"FAT32", [&] { return testing_support::make_fat_image(tree.root, "f32.img", 40000, {"-F", "32"}); },
         "it is a FAT32 file system; only FAT12 and FAT16 are served"},
        {"more clusters than FAT16 holds",
         [&] {
             // The image is a valid FAT16 one of 16384K, and only its sector count is raised. The
             // check therefore has to work out the clusters from the boot sector: 300000 sectors
             // at 4 to a cluster are 75000, and the reserved sectors, FATs and root directory take
             // off 25 more, which leaves 74975, above the 65524 that FAT16 can number.
             fs::path p = testing_support::make_fat_image(tree.root, "many.img", 16384, {"-F", "16"});
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             const char total[] = {0, 0};                          // no 16-bit count: the 32-bit one holds
             // Little-endian, lowest byte first: 0x000493E0 is 300000.
             const char total32[] = {'\xE0', '\x93', '\x04', 0};  // 300000 sectors
             f.seekp(19);
             f.write(total, 2);
             f.seekp(32);
             f.write(total32, 4);
             return p;
         },
         "its 74975 clusters are more than FAT16 holds"},
        {"no file system", [&] { return file_of("zeros.img", std::string(368640, '\0')); },
         "it has no FAT boot sector"},
        {"a floppy whose root holds no entries", [&] { return patched_floppy("root0.img", 17); }, "it has no FAT boot sector"},
        {"a floppy whose FAT has no sectors", [&] { return patched_floppy("fat0.img", 22); }, "it has no FAT boot sector"},
        {"too short", [&] { return file_of("short.img", "tiny"); }, "it is too short to hold a file system"},
        {"cut short",
         [&] {
             fs::path p = testing_support::make_fat_image(tree.root, "cut.img", 1440);
             // The boot sector at the front stays whole and still describes 1440K, so only a
             // comparison with the file's real size of 700K can find the cut.
             fs::resize_file(p, 700 * 1024);
             return p;
         },
         "the image is shorter than its file system"},
        {"a directory", [&] { return tree.dir("folder"); }, "it is not a regular file"},
        {"absent", [&] { return tree.root / "none.img"; }, "it does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The image is made here, inside the trace, so a failure in making it is reported under
        // its case as well.
        EXPECT_EQ(fat_check_image(c.make().string()), c.reason);
    }
    // The counterpart to the refusals: a checker that turned every image away would pass the loop
    // above but not this line.
    EXPECT_EQ(fat_check_image(testing_support::make_fat_image(tree.root, "ok.img", 1440).string()), "");
}

// The label is read from a directory entry, which is why it has a date of its own, and why the
// listing has to leave that entry out.
TEST(FatVolume, LabelIsTheRootDirectorysLabelEntry) {
    FatDisk labelled(1440, {"-n", "MY DISK"});
    std::optional<FatLabel> label;
    ASSERT_EQ(fat_label(labelled.volume, label), 0);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text, "MY DISK");
    EXPECT_NE(label->date, 0);

    FatDisk plain(1440);
    // The same optional still holds the label of the first disk, so the call must clear it when it
    // finds none, not just leave it untouched.
    ASSERT_EQ(fat_label(plain.volume, label), 0);
    EXPECT_FALSE(label) << "mkfs.fat writes no label entry without -n";
    std::vector<FatEntry> entries;
    ASSERT_EQ(fat_list(labelled.volume, {}, entries), 0);
    EXPECT_TRUE(entries.empty()) << "the label is no entry of the listing";
}

// One volume object is used from start to end. Its failed attempts must leave nothing behind that
// would keep it from opening the image once the file exists.
TEST(FatVolume, AbsentImageIsNotReadyUntilItAppears) {
    testing_support::TempTree tree;
    FatVolume v;
    v.path = (tree.root / "a.img").string();
    EXPECT_FALSE(fat_ready(v));
    FatSpace space;
    std::vector<FatEntry> entries;
    EXPECT_EQ(fat_free_space(v, space), FAT_NOT_READY);
    EXPECT_EQ(fat_list(v, {}, entries), FAT_NOT_READY);
    FatFile f;
    EXPECT_EQ(fat_create(v, testing_support::dos_names("NEW"), 0, f), FAT_NOT_READY);

    testing_support::make_fat_image(tree.root, "a.img", 720);
    // No fat_release comes before this: a volume that found no image looks at its path again on
    // the next call, unlike one that already has an image open.
    EXPECT_TRUE(fat_ready(v));
    EXPECT_EQ(fat_list(v, {}, entries), 0);
    EXPECT_EQ(fat_create(v, testing_support::dos_names("NEW"), 0, f), 0);
    EXPECT_TRUE(fs::exists(tree.root / "a.img"));
}

// Tests run as root, whom the host would let write any file: the owner's write bit decides.
TEST(FatVolume, AnImageWithoutItsOwnersWriteBitIsWriteProtected) {
    FatDisk disk(1440);
    disk.put("F.TXT", "kept");
    // Comes after the file is put in, since the image has to be writable until then.
    fs::permissions(disk.image, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The whole image is kept for comparison, so a call that returned an error after changing a
    // FAT or directory sector would still be caught.
    std::string before = disk.bytes();
    FatFile f;
    EXPECT_NE(fat_create(disk.volume, testing_support::dos_names("NEW.TXT"), 0, f), 0);
    EXPECT_NE(fat_delete(disk.volume, testing_support::dos_names("F.TXT")), 0);
    EXPECT_NE(fat_make_directory(disk.volume, testing_support::dos_names("D")), 0);
    EXPECT_EQ(disk.bytes(), before);
    EXPECT_EQ(disk.read_file("F.TXT"), "kept");
}

// Looked at from its path once after each key wait: a replaced image is opened anew then.
TEST(FatVolume, ReplacedImageIsOpenedAnewAfterAKeyAndOldHandlesGoStale) {
    FatDisk disk(1440);
    disk.put("OLD.TXT", "old disk");
    FatFile old;
    // This handle stays open across the exchange and is used twice below: first it must still read
    // the old disk, later it must be refused.
    ASSERT_EQ(fat_open(disk.volume, testing_support::dos_names("OLD.TXT"), true, false, old), 0);

    // Another disk inserted: a new file in the image's place.
    fs::path other = testing_support::make_fat_image(disk.tree.root, "other.img", 720);
    testing_support::mcopy_in(other, disk.tree.file("new.txt", "new disk"), "NEW.TXT");
    // The rename puts another file under the same name and leaves the old one alive for whoever
    // has it open. Copying new bytes over the image would change it under the open volume, and the
    // old contents could not be read on.
    fs::rename(other, disk.image);
    // Until the next key wait the calls go on in the image they started in.
    std::vector<FatEntry> entries;
    ASSERT_EQ(fat_list(disk.volume, {}, entries), 0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(dos_text(entries[0].key), "OLD.TXT");
    uint8_t buffer[16];
    uint32_t done = 0;
    // The buffer is larger than the file, so the count in done, 8 for this text, has to bound the
    // string built from it.
    EXPECT_EQ(fat_read(disk.volume, old, buffer, sizeof buffer, done), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), done), "old disk");
    fat_release(disk.volume, true);  // a key wait: the image is looked at again
    ASSERT_EQ(fat_list(disk.volume, {}, entries), 0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(dos_text(entries[0].key), "NEW.TXT");
    // The old handle describes clusters of a disk that is no longer there. Reading through it
    // would return bytes of the new disk as if they belonged to OLD.TXT, so it is refused as
    // invalid.
    EXPECT_EQ(fat_read(disk.volume, old, buffer, sizeof buffer, done), dos_error::INVALID_HANDLE);

    // Gone, then back: not ready meanwhile, served again after.
    fs::rename(disk.image, disk.tree.root / "away.img");
    // Needed for the absence to be noticed: as shown above, calls go on in the image already open
    // until the release.
    fat_release(disk.volume, true);
    EXPECT_EQ(fat_list(disk.volume, {}, entries), FAT_NOT_READY);
    fs::rename(disk.tree.root / "away.img", disk.image);
    EXPECT_EQ(disk.read_file("NEW.TXT"), "new disk");
}

}  // namespace
