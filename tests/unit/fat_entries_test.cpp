// Entries of FAT images by DOS path: listings in on-disk order as mtools wrote them, lookups,
// make and remove directory, delete, rename and attributes, each checked afterwards with
// fsck.fat -n and mtools.
#include <gtest/gtest.h>

#include <fstream>

#include "machine/dosdefs/attribute_bits.hpp"
#include "machine/fatimage/fat_entries.hpp"
#include "machine/fatimage/fat_files.hpp"
#include "support/fat_tools.hpp"

namespace {

using namespace machine;
using testing_support::dos_names;
using testing_support::FatDisk;
using testing_support::MdirRow;

// The listing as mdir shows it: names, sizes, dates and times.
std::vector<MdirRow> rows_of(FatDisk& disk, const std::string& dir) {
    // An empty dir stands for the root, which fat_list takes as an empty list of names.
    std::vector<FatEntry> entries;
    EXPECT_EQ(fat_list(disk.volume, dir.empty() ? std::vector<DosKey>{} : dos_names(dir), entries), 0);
    std::vector<MdirRow> rows;
    for (const FatEntry& e : entries) {
        // long_name is left unset, which is why short_rows clears it on mdir's side before the two
        // lists are compared.
        MdirRow r;
        r.name = dos_text(e.key);
        r.directory = e.attributes & attr::DIRECTORY;
        r.size = e.size;
        r.date = testing_support::dos_date_text(e.date);
        r.time = testing_support::dos_time_text(e.time);
        rows.push_back(r);
    }
    return rows;
}

// mdir's rows without their long names, as DOS names them (mtools shows case-flagged short
// names in lower case).
std::vector<MdirRow> short_rows(const FatDisk& disk, const std::string& dir) {
    std::vector<MdirRow> rows = testing_support::mdir(disk.image, dir);
    for (MdirRow& r : rows) {
        r.long_name.clear();
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // and a name's bytes above 7Fh can be negative as char.
        for (char& c : r.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return rows;
}

// A failed check does not stop the test, and it prints the tool's output to show what was found.
void expect_clean(const FatDisk& disk) {
    testing_support::ToolRun fsck = testing_support::fsck_fat(disk.image);
    EXPECT_EQ(fsck.status, 0) << fsck.output;
}

// The order is that of the directory itself, and a sub-directory's list begins with "." and "..".
std::vector<std::string> names_in(FatDisk& disk, const std::string& dir) {
    std::vector<std::string> names;
    for (const MdirRow& r : rows_of(disk, dir)) names.push_back(r.name);
    return names;
}

// An image written by mtools: long names, a sub-directory, attributes, a deleted file.
struct MtoolsDisk : FatDisk {
    // The order of these steps decides the root's slots, which the tests count on: the label in 0,
    // the long name in 1 and 2 (18 characters at 13 a slot), then LONGFI~1.TXT in 3, ZETA.DAT in
    // 4, SUB in 5, GONE.TXT in 6 and README in 7.
    MtoolsDisk() : FatDisk(1440, {"-n", "TOOLS"}) {
        put("Long File Name.txt", "long");
        put("ZETA.DAT", std::string(1300, 'z'));
        testing_support::mmd(image, "SUB");
        put("SUB/b.txt", "bee");
        put("GONE.TXT", "gone");
        put("README", "read me");
        // Deleted only after README is written, so that a free slot stays in the middle of the
        // directory for listings to pass over.
        testing_support::run_tool("mdel", {"-i", image.string(), "::/GONE.TXT"});
        // The read-only bit on B.TXT is what the delete test relies on for its refusal.
        testing_support::run_tool("mattrib", {"-i", image.string(), "+r", "::/SUB/B.TXT"});
        testing_support::run_tool("mattrib", {"-i", image.string(), "+h", "+s", "::/README"});
    }
};

TEST(FatEntries, ListingIsTheDirectoryInOnDiskOrderAsMtoolsShowsIt) {
    MtoolsDisk disk;
    // Rows are compared with mdir's own output, so sizes, dates and times are checked without
    // fixed values that would change from run to run.
    EXPECT_EQ(rows_of(disk, ""), short_rows(disk, ""));
    EXPECT_EQ(names_in(disk, ""), (std::vector<std::string>{"LONGFI~1.TXT", "ZETA.DAT", "SUB", "README"}))
        << "on-disk order, the deleted entry, label and long-name slots left out";
    std::vector<FatEntry> entries;
    ASSERT_EQ(fat_list(disk.volume, {}, entries), 0);
    std::vector<uint32_t> slots;
    for (const FatEntry& e : entries) slots.push_back(e.slot);
    EXPECT_EQ(slots, (std::vector<uint32_t>{3, 4, 5, 7})) << "after the label and two long-name slots; one deleted";
    EXPECT_EQ(rows_of(disk, "SUB"), short_rows(disk, "SUB"));
    EXPECT_EQ(names_in(disk, "SUB"), (std::vector<std::string>{".", "..", "B.TXT"}));

    struct Case {
        const char* path;
        uint8_t attributes;
    };
    // The archive bit is expected on the files, since mtools sets it on what it writes, but not on
    // the directory SUB.
    for (const Case& c : {Case{"SUB\\B.TXT", attr::ARCHIVE | attr::READ_ONLY},
                          Case{"README", attr::ARCHIVE | attr::HIDDEN | attr::SYSTEM},
                          Case{"SUB", attr::DIRECTORY}, Case{"ZETA.DAT", attr::ARCHIVE}}) {
        SCOPED_TRACE(c.path);
        uint8_t bits = 0;
        ASSERT_EQ(fat_get_attributes(disk.volume, dos_names(c.path), bits), 0);
        EXPECT_EQ(bits, c.attributes);
    }
    // 1300 bytes span three 512-byte clusters, so this follows a chain that mtools laid out.
    EXPECT_EQ(disk.read_file("ZETA.DAT"), std::string(1300, 'z'));
    EXPECT_EQ(disk.read_file("sub\\b.txt"), "bee");
}

TEST(FatEntries, LookupMatchesWithoutRegardToCaseAndNamesItsError) {
    MtoolsDisk disk;
    // Short names stored in lower case, as some tools leave them: all of it, the extension
    // only, an accented letter (CP437 82h, whose upper case is 90h).
    std::string bytes = disk.bytes();
    // Each replacement has the same 11 bytes of length, so offsets found in the one snapshot stay
    // right for all three. The third puts 82h in place of the M of README; its literal is split
    // because \x82E would otherwise be read as one hex escape.
    for (auto [stored, as] : {std::pair{"ZETA    DAT", "zeta    dat"}, std::pair{"LONGFI~1TXT", "LONGFI~1txt"},
                              std::pair{"README     ", "READ\x82" "E     "}}) {
        size_t at = bytes.find(stored);
        ASSERT_NE(at, std::string::npos) << stored;
        // The stream is closed at the end of each pass, which puts the bytes in the image before
        // the lookups below.
        std::fstream f(disk.image, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(at));
        // Exactly the 11 name bytes are replaced; the attribute byte right after them stays as it
        // was.
        f.write(as, 11);
    }
    struct Case {
        const char* path;
        // 0 for found, 2 for file not found, 3 for path not found.
        uint16_t error;
    };
    // The error depends on which part of the path fails. SUB\NONE gives 2, as only the last name
    // is missing; NODIR\B.TXT gives 3, as does ZETA.DAT\X, where a file stands in the place of a
    // directory.
    for (const Case& c : {Case{"ZETA.DAT", 0}, Case{"LONGFI~1.TXT", 0}, Case{"READ\x90" "E", 0},
                          Case{"SUB\\B.TXT", 0}, Case{"SUB", 0}, Case{"NONE.TXT", 2}, Case{"NODIR\\B.TXT", 3},
                          Case{"ZETA.DAT\\X", 3}, Case{"SUB\\NONE", 2}}) {
        SCOPED_TRACE(c.path);
        FatEntry e;
        EXPECT_EQ(fat_lookup(disk.volume, dos_names(c.path), e), c.error);
    }
    EXPECT_EQ(names_in(disk, "")[1], "ZETA.DAT") << "listed in upper case";
}

TEST(FatEntries, MakeAndRemoveDirectory) {
    FatDisk disk(1440);
    // The count on the empty disk, to be reached again once everything made below has been
    // removed.
    uint32_t used_before = testing_support::fsck_clusters(disk.image).used;
    ASSERT_EQ(fat_make_directory(disk.volume, dos_names("NEW")), 0);
    ASSERT_EQ(fat_make_directory(disk.volume, dos_names("NEW\\INNER")), 0);
    expect_clean(disk);
    EXPECT_EQ(names_in(disk, "NEW"), (std::vector<std::string>{".", "..", "INNER"}));
    // Compared with mdir, this covers the "." and ".." entries of a new directory, with their
    // dates and times.
    EXPECT_EQ(rows_of(disk, "NEW\\INNER"), short_rows(disk, "NEW/INNER"));
    EXPECT_EQ(fat_make_directory(disk.volume, dos_names("NEW")), dos_error::ACCESS_DENIED) << "taken";
    EXPECT_EQ(fat_make_directory(disk.volume, dos_names("NONE\\X")), dos_error::PATH_NOT_FOUND);

    // Removal has to go from the inside out: NEW is refused while it holds INNER, and INNER while
    // it holds F.TXT. The "." and ".." entries do not count as contents.
    EXPECT_EQ(fat_remove_directory(disk.volume, dos_names("NEW")), dos_error::ACCESS_DENIED) << "not empty";
    ASSERT_TRUE(disk.write_file("NEW\\INNER\\F.TXT", "f"));
    // Naming a file here gives the path error, not the access error that a directory still in use
    // by entries gives.
    EXPECT_EQ(fat_remove_directory(disk.volume, dos_names("NEW\\INNER\\F.TXT")), dos_error::PATH_NOT_FOUND);
    EXPECT_EQ(fat_remove_directory(disk.volume, dos_names("NEW\\INNER")), dos_error::ACCESS_DENIED);
    ASSERT_EQ(fat_delete(disk.volume, dos_names("NEW\\INNER\\F.TXT")), 0);
    ASSERT_EQ(fat_remove_directory(disk.volume, dos_names("NEW\\INNER")), 0);
    ASSERT_EQ(fat_remove_directory(disk.volume, dos_names("NEW")), 0);
    EXPECT_EQ(fat_remove_directory(disk.volume, dos_names("NEW")), dos_error::PATH_NOT_FOUND);
    expect_clean(disk);
    EXPECT_TRUE(testing_support::mdir(disk.image).empty());
    // NEW, INNER and F.TXT took at least a cluster each, so a chain left allocated by any of the
    // removals would show here.
    EXPECT_EQ(testing_support::fsck_clusters(disk.image).used, used_before) << "every cluster given back";
}

TEST(FatEntries, DeleteRemovesTheLongNameAndFreesTheChain) {
    MtoolsDisk disk;
    uint32_t used = testing_support::fsck_clusters(disk.image).used;
    ASSERT_EQ(fat_delete(disk.volume, dos_names("LONGFI~1.TXT")), 0);
    ASSERT_EQ(fat_delete(disk.volume, dos_names("ZETA.DAT")), 0);
    expect_clean(disk);  // an orphaned long name would be reported
    EXPECT_EQ(names_in(disk, ""), (std::vector<std::string>{"SUB", "README"}));
    EXPECT_EQ(short_rows(disk, ""), rows_of(disk, ""));
    // One cluster for the 4 bytes of the long-named file and three for the 1300 bytes of ZETA.DAT.
    EXPECT_EQ(testing_support::fsck_clusters(disk.image).used, used - 4);

    struct Case {
        const char* path;
        uint16_t error;
    };
    // B.TXT is refused for its read-only bit and SUB for being a directory; ZETA.DAT has already
    // been deleted above.
    for (const Case& c : {Case{"SUB\\B.TXT", dos_error::ACCESS_DENIED}, Case{"SUB", dos_error::ACCESS_DENIED},
                          Case{"ZETA.DAT", dos_error::FILE_NOT_FOUND}, Case{"NO\\X", dos_error::PATH_NOT_FOUND}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fat_delete(disk.volume, dos_names(c.path)), c.error);
    }
}

TEST(FatEntries, RenameInPlaceAndAcrossDirectoriesNeverReplaces) {
    MtoolsDisk disk;
    // The three forms of rename that succeed: within one directory, a file into another directory,
    // and a directory under its own parent. SUB goes last, as the move before it still uses the
    // old name.
    ASSERT_EQ(fat_rename(disk.volume, dos_names("LONGFI~1.TXT"), dos_names("SHORT.TXT")), 0);
    ASSERT_EQ(fat_rename(disk.volume, dos_names("ZETA.DAT"), dos_names("SUB\\MOVED.DAT")), 0);
    ASSERT_EQ(fat_rename(disk.volume, dos_names("SUB"), dos_names("FOLDER")), 0);
    expect_clean(disk);
    std::vector<MdirRow> root = testing_support::mdir(disk.image);
    // SHORT.TXT, FOLDER and README remain; ZETA.DAT has left the root for the sub-directory.
    ASSERT_EQ(root.size(), 3u);
    EXPECT_EQ(root[0].name, "SHORT.TXT");
    EXPECT_EQ(root[0].long_name, "") << "the old long name went with the old name";
    EXPECT_EQ(short_rows(disk, ""), rows_of(disk, ""));
    EXPECT_EQ(names_in(disk, "FOLDER"), (std::vector<std::string>{".", "..", "B.TXT", "MOVED.DAT"}));
    // The contents are read by mtools under the new path, so the moved entry must still lead to
    // the old chain and size.
    EXPECT_EQ(testing_support::mtype(disk.image, "FOLDER/MOVED.DAT"), std::string(1300, 'z'));
    EXPECT_EQ(testing_support::mtype(disk.image, "SHORT.TXT"), "long");

    struct Case {
        const char* name;
        const char* from;
        const char* to;
        uint16_t error;
    };
    // Neither an existing file nor a directory may be the target, in the same directory or
    // another. An empty target is a path error, while a missing source is a file error.
    const Case refused[] = {
        {"onto a file", "SHORT.TXT", "README", dos_error::ACCESS_DENIED},
        {"onto a file elsewhere", "SHORT.TXT", "FOLDER\\B.TXT", dos_error::ACCESS_DENIED},
        {"onto a directory", "README", "FOLDER", dos_error::ACCESS_DENIED},
        {"to no name", "README", "", dos_error::PATH_NOT_FOUND},
        {"a missing file", "NONE", "X", dos_error::FILE_NOT_FOUND},
        {"into a missing directory", "README", "NONE\\X", dos_error::PATH_NOT_FOUND},
    };
    std::string before = disk.bytes();
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fat_rename(disk.volume, dos_names(c.from), dos_names(c.to)), c.error);
    }
    EXPECT_EQ(disk.bytes(), before) << "a refused rename writes nothing";
    ASSERT_EQ(fat_make_directory(disk.volume, dos_names("OTHER")), 0);
    // Making OTHER writes to the image, so the snapshot has to be taken anew before the next
    // refusal is checked.
    before = disk.bytes();
    // A sub-directory's ".." entry records its parent's cluster, so such a move would involve more
    // than the two parents' entries. The rename of SUB to FOLDER succeeded because the parent
    // stayed the same.
    EXPECT_EQ(fat_rename(disk.volume, dos_names("FOLDER"), dos_names("OTHER\\FOLDER")), dos_error::ACCESS_DENIED)
        << "a directory stays in its parent";
    EXPECT_EQ(disk.bytes(), before) << "a refused rename writes nothing";
}

TEST(FatEntries, AttributesAreSetInTheEntry) {
    MtoolsDisk disk;
    // The bits given replace the old ones: ZETA.DAT had archive set and ends with just "HR".
    ASSERT_EQ(fat_set_attributes(disk.volume, dos_names("ZETA.DAT"), attr::READ_ONLY | attr::HIDDEN), 0);
    // B.TXT is read-only at this point, so that bit must not stop its own removal.
    ASSERT_EQ(fat_set_attributes(disk.volume, dos_names("SUB\\B.TXT"), 0), 0);
    ASSERT_EQ(fat_set_attributes(disk.volume, dos_names("SUB"), attr::HIDDEN), 0);
    EXPECT_EQ(testing_support::mattrib(disk.image, "ZETA.DAT"), "HR");
    EXPECT_EQ(testing_support::mattrib(disk.image, "SUB/B.TXT"), "");
    uint8_t bits = 0;
    ASSERT_EQ(fat_get_attributes(disk.volume, dos_names("SUB"), bits), 0);
    // The directory bit was not among the bits given for SUB, yet it is kept.
    EXPECT_EQ(bits, attr::DIRECTORY | attr::HIDDEN) << "a directory stays one";
    // The other way round is refused: a file cannot be given the directory bit.
    EXPECT_EQ(fat_set_attributes(disk.volume, dos_names("ZETA.DAT"), attr::DIRECTORY), dos_error::ACCESS_DENIED);
    EXPECT_EQ(fat_set_attributes(disk.volume, dos_names("NONE"), 0), dos_error::FILE_NOT_FOUND);
    expect_clean(disk);
}

}  // namespace
