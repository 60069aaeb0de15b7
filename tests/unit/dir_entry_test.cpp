/*
 * Tests the splitting of a DOS name inside its directory record, and the reading and reloading of
 * a directory into a list of such records. The first test needs only a record in memory. The
 * second maps a temporary host tree as drive C:, reads it, marks the records, adds a file and
 * reloads over the same list, so that leftovers of the first read would show in the names, the
 * colours or the pool.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "dir_entries_fixture.hpp"
#include "program/dirmodel/dir_entry.hpp"
#include "support/session.hpp"

namespace {

using namespace dirmodel;

TEST(SplitEntryName, NameAndExtensionInPlace) {
    struct Case {
        const char* dos_name;
        uint8_t attributes;
        const char* name;
        const char* extension;
    };
    const Case cases[] = {
        {"README", ATTR_ARCHIVE, "README", ""},
        {"ABCDEFGH.TXT", ATTR_ARCHIVE, "ABCDEFGH", "TXT"},
        {"A.B", ATTR_ARCHIVE, "A", "B"},
        {"COMMAND.COM", ATTR_ARCHIVE, "COMMAND", "COM"},
        {"ABCDEFGH", ATTR_ARCHIVE, "ABCDEFGH", ""},
        {"SUB.DIR", ATTR_DIRECTORY, "SUB", "DIR"},
        {".", ATTR_DIRECTORY, ".", ""},
        {"..", ATTR_DIRECTORY, "..", ""},
        // Whatever DOS hands back stays inside the 13 bytes: no NUL, too long a part.
        {"ABCDEFGHIJKLM", ATTR_ARCHIVE, "ABCDEFGH", ""},
        {"A.BCDEFGHIJKL", ATTR_ARCHIVE, "A", "BCD"},
        {"ABCDEFGHIJ.XY", ATTR_ARCHIVE, "ABCDEFGH", "XY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos_name);
        DirEntry e{};
        std::memset(e.name, 'x', 13);  // what an earlier, longer name left behind
        // The NUL is copied only where it fits: README takes 7 bytes, while a name of 13
        // characters such as A.BCDEFGHIJKL fills the field without one.
        std::memcpy(e.name, c.dos_name, std::min<size_t>(std::strlen(c.dos_name) + 1, 13));
        e.attributes = c.attributes;
        split_entry_name(e);
        EXPECT_EQ(std::string(e.name), c.name);
        EXPECT_EQ(std::string(e.extension), c.extension);
    }
}

TEST(ReloadDirectory, FreesTheOldRecordsAndReadsAgainDirectoriesFirstUnmarked) {
    testing_support::TempTree tree;
    tree.file("B.TXT", "b");
    tree.dir("SUB");
    tree.file("A.TXT", "a");
    machine::MachineConfig config = testing_support::DataSegmentFixture::default_config();
    config.working_dir = tree.root.string();
    config.drives = {{'C', tree.root.string()}};
    testing_support::DataSegmentFixture ds("", config);
    set_transfer_area();

    platform::Near list = platform::pool_alloc(ENTRY_LIST_BYTES);
    // A zero slot ends a list, so this one starts empty.
    slot(list, 1) = 0;
    // Taken after the list itself is allocated, so that the comparison at the end covers the
    // records alone.
    uint16_t free_before = platform::pool_largest();
    read_directory("C:\\", list);
    EXPECT_EQ(testing_support::list_names(list), (std::vector<std::string>{"A.TXT", "B.TXT", "SUB"})) << "DOS order";
    for (int i = 1; i <= 3; ++i) entry_at(list, i).colour = MARK_COLOUR;

    tree.file("C.TXT", "c");
    reload_directory("C:\\", list);
    EXPECT_EQ(testing_support::list_names(list), (std::vector<std::string>{"SUB", "A.TXT", "B.TXT", "C.TXT"}));
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(entry_at(list, i).colour, PLAIN_COLOUR);
    const DirEntry& a = entry_at(list, 2);
    EXPECT_EQ(entry_size(a), 1u);
    EXPECT_EQ(a.attributes & ATTR_DIRECTORY, 0);

    // Frees the second read's records; the list stays allocated, as it was at the first
    // measurement.
    for (int i = 1; slot(list, i) != 0; ++i) platform::pool_free(slot(list, i));
    EXPECT_EQ(platform::pool_largest(), free_before) << "the first read's records were given back";
}

}  // namespace
