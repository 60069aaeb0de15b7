// The file-system primitives: attributes, file time, delete, remove directory, read-only test.
#include "dirmodel/fs_primitives.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "dirmodel/dir_entry.hpp"
#include "platform/data_segment.hpp"
#include "platform/file_handles.hpp"
#include "platform/static_data.hpp"
#include "support/dos_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace dirmodel;
using platform::text_at;
using testing_support::DosFixture;

struct Primitives : ::testing::Test {
    Primitives() {
        set_transfer_area();
        f.dta = platform::static_near(platform::statics().transfer_area[0]);
    }
    char* path(const std::string& p) { return text_at(f.text(p)); }
    uint16_t attributes(const std::string& p) {
        f.call(0x4300, 0, 0, f.text(p));
        return f.last.cx;
    }
    DosFixture f;
};

TEST_F(Primitives, SetFileAttributesKeepsOnlyTheFourBits) {
    f.tree.file("FILE.TXT");
    EXPECT_TRUE(set_file_attributes(path("C:\\FILE.TXT"), 0x37)) << "0x10 and 0x08 never reach DOS";
    EXPECT_EQ(attributes("C:\\FILE.TXT"), 0x27);
    EXPECT_TRUE(set_file_attributes(path("C:\\FILE.TXT"), 0));
    EXPECT_EQ(attributes("C:\\FILE.TXT"), 0);
    EXPECT_FALSE(set_file_attributes(path("C:\\MISSING"), 0));
}

TEST_F(Primitives, DeleteClearsAttributesFirst) {
    f.tree.file("RO.TXT");
    ASSERT_TRUE(set_file_attributes(path("C:\\RO.TXT"), 0x07));
    EXPECT_TRUE(delete_file(path("C:\\RO.TXT")));
    EXPECT_FALSE(f.tree.exists("RO.TXT"));
    EXPECT_FALSE(delete_file(path("C:\\RO.TXT")));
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
    uint16_t date = (40 << 9) | (1 << 5) | 2, time = (3 << 11) | (4 << 5) | 5;
    EXPECT_TRUE(set_file_time(h, date, time));
    platform::file_close(h);
    EXPECT_FALSE(set_file_time(h, date, time)) << "a closed handle";
    f.call(0x4E00, 0, 0x06, f.text("C:\\TIMED.TXT"));
    EXPECT_EQ(f.found().date, date);
    EXPECT_EQ(f.found().time, time);
}

}  // namespace
