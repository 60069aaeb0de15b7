// Damaged FAT images: each kind of damage gives DOS errors where it is met, a note naming the
// image for the end of the run, and no byte written to the image from then on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "machine/fatimage/fat_entries.hpp"
#include "machine/fatimage/fat_files.hpp"
#include "machine/fatimage/fat_geometry.hpp"
#include "machine/fatimage/fat_table.hpp"
#include "support/fat_tools.hpp"

namespace {

using namespace machine;
using testing_support::dos_names;
using testing_support::FatDisk;

// Direct edits of an image's bytes, its FAT (every copy, unless told) and its entries.
struct Patcher {
    // The geometry and the table are read while the image is still sound, so the edits below start
    // from correct offsets and change single entries of a good FAT.
    explicit Patcher(const std::filesystem::path& image) : fd(::open(image.c_str(), O_RDWR)) {
        uint8_t boot[BOOT_SECTOR_BYTES];
        EXPECT_EQ(read_at(fd, 0, boot, sizeof boot), 0);
        EXPECT_EQ(read_geometry(boot, 1u << 30, g), "");
        int io = 0;
        EXPECT_EQ(fat_load(fd, g, table, io), nullptr);
    }
    // Closing here lets a caller end the patch with a block, before its next call on the volume.
    ~Patcher() { ::close(fd); }
    void bytes(uint64_t at, const std::vector<uint8_t>& b) { EXPECT_EQ(write_at(fd, at, b.data(), b.size()), 0); }
    // The edit goes into the table in memory and then the whole table is stored, so a second edit
    // through the same Patcher keeps the first.
    void fat(uint32_t cluster, uint32_t value) {
        fat_set(table, cluster, value);
        EXPECT_EQ(fat_store(fd, g, table), 0);
    }
    // Storing through a copy of the geometry with a count of one leaves the other FAT copies with
    // the old value, while g still describes the real disk.
    void first_copy_only(uint32_t cluster, uint32_t value) {
        fat_set(table, cluster, value);
        FatGeometry one = g;
        one.fat_count = 1;
        EXPECT_EQ(fat_store(fd, one, table), 0);
    }
    // The root directory's entry of a short name (11 bytes, blank-padded): where it lies.
    uint64_t root_entry(const std::string& name) {
        // Names are compared as stored, without a dot, so F.TXT is looked for as "F       TXT".
        // The result is a byte offset in the image, to which callers add a field's offset: 26 for
        // the first cluster, 28 for the size.
        std::vector<uint8_t> root(g.root_entries * DIR_ENTRY_BYTES);
        EXPECT_EQ(read_at(fd, g.root_offset, root.data(), root.size()), 0);
        for (size_t i = 0; i < root.size(); i += DIR_ENTRY_BYTES)
            if (std::equal(name.begin(), name.end(), root.begin() + static_cast<ptrdiff_t>(i)))
                return g.root_offset + i;
        ADD_FAILURE() << name;
        return 0;
    }
    int fd;
    FatGeometry g;
    FatTable table;
};

// Low byte first, as FAT fields are stored: word(4000), 0FA0h, gives A0h 0Fh.
std::vector<uint8_t> word(uint32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

TEST(FatDamage, DamageGivesErrorsANoteAndNoMoreWrites) {
    // The call that must be the first to run into the damage; the switch below makes that call for
    // each case.
    enum Met { READING_F, LISTING_SUB, LISTING_ROOT };
    struct Case {
        const char* name;
        std::function<void(Patcher&)> damage;
        Met met;
        // The words expected between the brackets of the exit note.
        std::string note;
        bool rest_readable;  // SUB\G.TXT, away from the damage
    };
    // F.TXT holds clusters 2-4, SUB cluster 5, SUB\G.TXT cluster 6.
    const Case cases[] = {
        {"a chain that loops", [](Patcher& p) { p.fat(4, 2); }, READING_F, "a cluster chain loops", true},
        {"a chain that leaves the disk", [](Patcher& p) { p.fat(3, 0xFF0); }, READING_F,
         "a cluster chain leaves the disk", true},
        {"a chain into a free cluster", [](Patcher& p) { p.fat(3, 0); }, READING_F,
         "a cluster chain runs into a free cluster", true},
        {"an entry naming a cluster past the end",
         [](Patcher& p) { p.bytes(p.root_entry("F       TXT") + 26, word(4000)); }, READING_F,
         "a directory entry names a cluster past the end", true},
        {"a size past the chain's end",
         [](Patcher& p) { p.bytes(p.root_entry("F       TXT") + 28, {0xA0, 0x86, 0x01, 0x00}); }, READING_F,
         "a file is longer than its cluster chain", true},
        {"a directory that loops", [](Patcher& p) { p.fat(5, 5); }, LISTING_SUB, "a cluster chain loops", false},
        {"a directory entry naming a file's clusters",
         [](Patcher& p) { p.bytes(p.root_entry("SUB        ") + 26, word(2)); }, LISTING_SUB,
         "a directory entry names clusters that hold no directory", false},
        {"FAT copies that disagree", [](Patcher& p) { p.first_copy_only(100, 0xFFF); }, LISTING_ROOT,
         "its FAT copies disagree", false},
        {"a bad boot sector", [](Patcher& p) { p.bytes(11, word(0)); }, LISTING_ROOT, "it has no FAT boot sector",
         false},
    };
    // Each pass builds its own disk, so damage seen in one case cannot carry over to the next. In
    // the cases, p.fat(4, 2) turns the chain 2, 3, 4 into 2, 3, 4, 2 and so on without end, and
    // the size bytes A0 86 01 00 are 100000, far more than three clusters hold.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FatDisk disk(1440);
        // 1500 bytes need three clusters of 512 bytes. The order of these three steps fixes the
        // cluster numbers that the cases patch, so a file added before them would shift the damage
        // elsewhere.
        disk.put("F.TXT", std::string(1500, 'f'));
        testing_support::mmd(disk.image, "SUB");
        disk.put("SUB/G.TXT", "g");
        {
            // The block ends the patch and closes its descriptor before the first listing or open
            // below.
            Patcher p(disk.image);
            c.damage(p);
        }
        std::vector<FatEntry> entries;
        switch (c.met) {
            case READING_F: {
                // The root's entries can still be read, so listing succeeds even when an entry's
                // cluster or size is bad; the error comes when F.TXT is opened.
                EXPECT_EQ(fat_list(disk.volume, {}, entries), 0) << "the listing still stands";
                FatFile f;
                uint16_t opened = fat_open(disk.volume, dos_names("F.TXT"), true, false, f);
                EXPECT_EQ(opened, FAT_DAMAGED);
                EXPECT_EQ(disk.read_file("F.TXT"), std::nullopt);
                break;
            }
            case LISTING_SUB: EXPECT_EQ(fat_list(disk.volume, dos_names("SUB"), entries), FAT_DAMAGED); break;
            case LISTING_ROOT: EXPECT_EQ(fat_list(disk.volume, {}, entries), FAT_DAMAGED); break;
        }
        // The note is asked for after the damage was met and before the refused writes, so it must
        // come from the read or listing alone.
        EXPECT_EQ(fat_exit_note(disk.volume),
                  "the image " + disk.image.string() + " is damaged (" + c.note +
                      "); nothing more was written to it");
        // G.TXT is reached through the root and SUB, so damage confined to F.TXT leaves it
        // readable, while damage to SUB, to the FAT copies or to the boot sector does not.
        EXPECT_EQ(disk.read_file("SUB\\G.TXT").has_value(), c.rest_readable);

        // Taken after the patch, so the comparison at the end covers just what the volume's own
        // calls might write.
        std::string before = disk.bytes();
        FatFile f;
        EXPECT_EQ(fat_create(disk.volume, dos_names("NEW.TXT"), 0, f), FAT_DAMAGED);
        // The same file may still be read in the F.TXT cases; it is the request to write that is
        // refused here.
        EXPECT_EQ(fat_open(disk.volume, dos_names("SUB\\G.TXT"), false, true, f), FAT_DAMAGED);
        EXPECT_EQ(fat_delete(disk.volume, dos_names("SUB\\G.TXT")), FAT_DAMAGED);
        EXPECT_EQ(fat_make_directory(disk.volume, dos_names("D")), FAT_DAMAGED);
        EXPECT_EQ(fat_set_attributes(disk.volume, dos_names("SUB"), 0), FAT_DAMAGED);
        EXPECT_EQ(fat_rename(disk.volume, dos_names("SUB"), dos_names("S")), FAT_DAMAGED);
        EXPECT_EQ(disk.bytes(), before) << "nothing written once damage is seen";
    }
}

TEST(FatDamage, AHandleOpenBeforeTheDamageWritesNoMore) {
    FatDisk disk(1440);
    disk.put("F.TXT", std::string(1500, 'f'));
    disk.put("G.TXT", "g");
    FatFile g;
    // Opened for reading and writing while the image is sound, so the refusals below cannot come
    // from the way the handle was opened.
    ASSERT_EQ(fat_open(disk.volume, dos_names("G.TXT"), true, true, g), 0);
    {
        Patcher p(disk.image);
        p.fat(4, 2);
    }
    fat_release(disk.volume, true);  // a key wait: the image is looked at again, g stays open
    // Reading F.TXT is what meets the loop 2, 3, 4, 2. G.TXT has a sound chain of its own, yet its
    // handle loses the right to write from here on.
    EXPECT_EQ(disk.read_file("F.TXT"), std::nullopt);
    std::string before = disk.bytes();
    uint8_t byte = 'x';
    uint32_t done = 0;
    EXPECT_EQ(fat_write(disk.volume, g, &byte, 1, done), FAT_DAMAGED);
    // 0x21 is a valid DOS date, 1 January 1980 (year 0, month 1, day 1), so the refusal is not
    // about the value.
    EXPECT_EQ(fat_set_file_time(disk.volume, g, 0x21, 0), FAT_DAMAGED);
    EXPECT_EQ(disk.bytes(), before);
    // The refused write must not have moved the position: the read starts at byte 0, and byte
    // changes from 'x' to 'g'.
    EXPECT_EQ(fat_read(disk.volume, g, &byte, 1, done), 0) << "reading goes on";
    EXPECT_EQ(byte, 'g');
}

}  // namespace
