// The file-system primitives: attributes set and read, file time, delete, remove directory, read-only test.
#include "program/dirmodel/fs_primitives.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "program/dirmodel/dir_entry.hpp"
#include "program/platform/data_segment.hpp"
#include "program/platform/file_handles.hpp"
#include "program/platform/static_data.hpp"
#include "support/dos_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace dirmodel;
using platform::text_at;
using testing_support::DosFixture;

// The constructor sets the transfer area and gives the fixture the same address, because a DOS
// search leaves its result there and the tests read it back through f.found(). The fixture member
// is built before the constructor body runs, so the data segment is in place by then.
struct Primitives : ::testing::Test {
    Primitives() {
        set_transfer_area();
        f.dta = platform::static_near(platform::statics().transfer_area[0]);
    }
    char* path(const std::string& p) { return f.c_text(p); }
    // Asks DOS directly, function 0x4300 with the answer in CX, so the results of
    // set_file_attributes are checked without going through the code under test. Failure is not
    // looked at, so the path must exist.
    uint16_t attributes(const std::string& p) {
        f.call(0x4300, 0, 0, f.text(p));
        return f.last.cx;
    }
    DosFixture f;
};

// The four bits are read-only 1, hidden 2, system 4 and archive 0x20, together 0x27. Of 0x37 the
// directory bit 0x10 is dropped, which leaves 0x27.
TEST_F(Primitives, SetFileAttributesKeepsOnlyTheFourBits) {
    f.tree.file("FILE.TXT");
    EXPECT_TRUE(set_file_attributes(path("C:\\FILE.TXT"), 0x37)) << "0x10 and 0x08 never reach DOS";
    EXPECT_EQ(attributes("C:\\FILE.TXT"), 0x27);
    EXPECT_TRUE(set_file_attributes(path("C:\\FILE.TXT"), 0));
    EXPECT_EQ(attributes("C:\\FILE.TXT"), 0);
    EXPECT_FALSE(set_file_attributes(path("C:\\MISSING"), 0));
}

TEST_F(Primitives, FileAttributesNowComeFromDosElseTheListedByte) {
    f.tree.file("FILE.TXT");
    ASSERT_TRUE(set_file_attributes(path("C:\\FILE.TXT"), 0x03));
    // The listed byte passed in differs from the real attributes, so the result tells which of the
    // two was used.
    EXPECT_EQ(file_attributes_now(path("C:\\FILE.TXT"), 0x20), 0x03);
    f.tree.dir("DIR");
    EXPECT_EQ(file_attributes_now(path("C:\\DIR"), 0), 0x10);
    EXPECT_EQ(file_attributes_now(path("C:\\MISSING"), 0x21), 0x21) << "a file gone: the listed byte";
}

// DOS refuses to delete a read-only file, so the delete depends on the attributes being cleared
// before it.
TEST_F(Primitives, DeleteClearsAttributesFirst) {
    f.tree.file("RO.TXT");
    ASSERT_TRUE(set_file_attributes(path("C:\\RO.TXT"), 0x07));
    EXPECT_TRUE(delete_file(path("C:\\RO.TXT")));
    EXPECT_FALSE(f.tree.exists("RO.TXT"));
    EXPECT_FALSE(delete_file(path("C:\\RO.TXT")));
}

// A link's attributes are its target's: shown through it, never changed through it, and a
// delete of the link (which clears attributes first) leaves the target as it was.
TEST_F(Primitives, DeletingALinkLeavesItsTargetAlone) {
    f.tree.file("TARGET.TXT", "kept");
    ASSERT_TRUE(set_file_attributes(path("C:\\TARGET.TXT"), 0x03));  // read-only, hidden, archive clear
    fs::create_symlink("TARGET.TXT", f.tree.root / "LINK.TXT");
    EXPECT_EQ(attributes("C:\\LINK.TXT"), 0x03);
    EXPECT_TRUE(is_read_only(path("C:\\LINK.TXT")));
    // The search mask 0x16 admits hidden, system and directory entries; without the hidden bit
    // this entry would not be found.
    f.call(0x4E00, 0, 0x16, f.text("C:\\LINK.*"));
    EXPECT_EQ(f.found().attributes, 0x03) << "the listing shows the target's";
    EXPECT_FALSE(set_file_attributes(path("C:\\LINK.TXT"), 0x20));
    // Error 5 is access denied. It is read straight after the refused call, before another DOS
    // call can replace the registers.
    EXPECT_EQ(platform::dos_regs().ax, 5);

    EXPECT_TRUE(delete_file(path("C:\\LINK.TXT"))) << "the link is no read-only file itself";
    // is_symlink looks at the link itself, where a plain existence test would follow it to the
    // target.
    EXPECT_FALSE(fs::is_symlink(f.tree.root / "LINK.TXT"));
    EXPECT_EQ(attributes("C:\\TARGET.TXT"), 0x03);
    // On the host, read-only is the missing owner's write bit, so this shows that the delete did
    // not clear it through the link.
    EXPECT_EQ(fs::status(f.tree.root / "TARGET.TXT").permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(f.tree.read("TARGET.TXT"), "kept");
}

TEST_F(Primitives, IsReadOnlySearchesFilesOnly) {
    f.tree.file("PLAIN");
    f.tree.file("HIDDEN.RO");
    ASSERT_TRUE(set_file_attributes(path("C:\\HIDDEN.RO"), 0x03));
    f.tree.dir("DIR");
    struct Case {
        const char* path;
        bool read_only;
    };
    // A directory and a missing name both give false, so false does not mean that the file is
    // there and writable.
    const Case cases[] = {{"C:\\PLAIN", false}, {"C:\\HIDDEN.RO", true}, {"C:\\DIR", false}, {"C:\\NONE", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(is_read_only(path(c.path)), c.read_only);
    }
}

TEST_F(Primitives, RemoveDirectoryAndSetFileTime) {
    f.tree.file("FULL/X");
    f.tree.dir("EMPTY");
    EXPECT_FALSE(remove_directory(path("C:\\FULL")));
    EXPECT_TRUE(remove_directory(path("C:\\EMPTY")));
    EXPECT_FALSE(f.tree.exists("EMPTY"));

    int h = platform::file_create(path("C:\\TIMED.TXT"));
    // The DOS packing: years since 1980 from bit 9, the month from bit 5, then the day, so 40, 1,
    // 2 is 2 January 2020. The time holds hours, minutes and seconds in units of two: 3, 4, 5 is
    // 03:04:10.
    uint16_t date = (40 << 9) | (1 << 5) | 2, time = (3 << 11) | (4 << 5) | 5;
    EXPECT_TRUE(set_file_time(h, date, time));
    platform::file_close(h);
    EXPECT_FALSE(set_file_time(h, date, time)) << "a closed handle";
    // Searched after the close, so the stamp must also survive the closing of a newly created
    // file.
    f.call(0x4E00, 0, 0x06, f.text("C:\\TIMED.TXT"));
    EXPECT_EQ(f.found().date, date);
    EXPECT_EQ(f.found().time, time);
}

}  // namespace
