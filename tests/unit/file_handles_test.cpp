// The program's file handles over the DOS handle services: results and FILE_ERROR.
#include "program/platform/file_handles.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "program/platform/data_segment.hpp"
#include "support/dos_fixture.hpp"

namespace {

using namespace platform;
using testing_support::DosFixture;

TEST(FileHandles, OpenReadWriteCreateAndClose) {
    DosFixture f;
    f.tree.file("DATA.BIN", std::string(700, 'd'));
    f.tree.file("OLD.TXT", "old contents");
    char* path = f.c_text("C:\\DATA.BIN");
    char* buffer = f.ds->buffer(512);

    int h = file_open(path);
    ASSERT_GE(h, 5);
    EXPECT_EQ(file_read(h, buffer), 512) << "512 bytes by default";
    // What is left of the 700 bytes after the first 512. The read after it returns 0, which is the
    // end of the file and not FILE_ERROR.
    EXPECT_EQ(file_read(h, buffer), 188);
    EXPECT_EQ(file_read(h, buffer), 0);
    EXPECT_EQ(file_write(h, buffer, 4), FILE_ERROR) << "opened for reading";
    file_close(h);
    EXPECT_EQ(file_read(h, buffer), FILE_ERROR) << "a handle that is not open";

    for (const char* missing : {"C:\\MISSING.TXT", "Q:\\DATA.BIN", "C:\\NODIR\\X"}) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(file_open(f.c_text(missing)), FILE_ERROR);
    }

    h = file_create(f.c_text("C:\\OLD.TXT"));
    ASSERT_GE(h, 5);
    std::memcpy(buffer, "new", 3);
    EXPECT_EQ(file_write(h, buffer, 3), 3);
    file_close(h);
    // Without the emptying, three bytes written over "old contents" would leave "new contents".
    EXPECT_EQ(f.tree.read("OLD.TXT"), "new") << "an existing file is emptied first";
}

}  // namespace
