// The frame lines of a panel: the volume label title and the two forms of the status line.
#include <gtest/gtest.h>

#include <string>

#include "listing_support.hpp"
#include "support/session.hpp"

namespace {

using namespace testing_support;
using namespace listing;

constexpr uint8_t BRIGHT_ON_BLUE = 0x1F;

// C=2048,1000,500 gives 2K clusters with 500 free, hence 1000K left. Sizes count whole clusters:
// A's 3000 bytes take two (4K), B's 100 bytes one (2K), the empty file none. F9 toggles the mark
// and moves down a row, so the second F9 meets B, and <Up> is needed to reach A again.
TEST(StatusLine, MarkedFormWhileAnythingIsMarkedDiskLeftFormWhenTheLastMarkGoes) {
    TempTree tree;
    tree.file("A", std::string(3000, 'a'));
    tree.file("B", std::string(100, 'b'));
    tree.file("EMPTY");
    SessionResult r = run_session(drive_c(tree.root, {"--geometry", "C=2048,1000,500"}),
                                  "<screen><F9><screen><F9><screen><F9><screen><Up><F9><screen>"
                                  "<C-Home><F9><screen><Up><F9><screen>L<screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    struct Expect {
        const char* after;
        const char* status;
    };
    // The form follows the marked total, not the number of marks: with only the empty file marked
    // the total is 0K, and the disk figure is shown again.
    const Expect expected[] = {
        {"start", "dir. size:    6K     disk left: 1000K"},
        {"F9 on A", "dir. size:    6K        marked:    4K"},
        {"F9 on B", "dir. size:    6K        marked:    6K"},
        {"F9 on the empty file", "dir. size:    6K        marked:    6K"},
        {"F9 unmarks B", "dir. size:    6K        marked:    4K"},
        {"F9 unmarks A: only the empty file is left marked", "dir. size:    6K     disk left: 1000K"},
        {"F9 marks A again", "dir. size:    6K        marked:    4K"},
        {"cLearmarks", "dir. size:    6K     disk left: 1000K"},
    };
    ASSERT_EQ(r.snapshots.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].after);
        EXPECT_EQ(status_line(r.snapshots[i]), expected[i].status);
    }
    const machine::Snapshot& cleared = r.snapshots.back();
    // A mark on the empty file adds nothing to the status line, so the row colours have to show
    // that L cleared it.
    for (int row = 0; row < 3; ++row) EXPECT_EQ(entry_attr(cleared, row), 0x17) << "row " << row;
}

// Three 512-byte clusters are 1.5K and one is 0.5K, shown as 2K and 1K, while the 501 free
// clusters, 250.5K, are shown as 250K.
TEST(StatusLine, FiguresWithHalfKilobyteClusters) {
    TempTree tree;
    for (const char* n : {"A", "B", "C"}) tree.file(n, std::string(100, 'x'));
    SessionResult r = run_session(drive_c(tree.root, {"--geometry", "C=512,1000,501"}), "<screen><F9><screen>q");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(status_line(r.snapshots[0]), "dir. size:    2K     disk left:  250K");
    EXPECT_EQ(status_line(r.snapshots[1]), "dir. size:    2K        marked:    1K");
}

TEST(StatusLine, VolumeLabelOrDriveLetterOnTheTopFrameRow) {
    TempTree tree;
    SessionResult labelled = run_session(drive_c(tree.root, {"--label", "C=MY DISK 001"}), "<screen>q");
    ASSERT_EQ(labelled.status, 0) << labelled.message;
    // The title is centred in 37 cells: 11 characters leave 13 on each side, and the 7 of "drive
    // C" leave 15. The label therefore starts in column 1 + 13 = 14, the cell whose colour is
    // checked next.
    EXPECT_EQ(cells(labelled.snapshots[0], 0, 1, 37), std::string(13, ' ') + "MY DISK 001" + std::string(13, ' '));
    EXPECT_EQ(labelled.snapshots[0].attributes[0][14], BRIGHT_ON_BLUE);

    SessionResult plain = run_session(drive_c(tree.root), "<screen>q");
    ASSERT_EQ(plain.status, 0) << plain.message;
    EXPECT_EQ(cells(plain.snapshots[0], 0, 1, 37), std::string(15, ' ') + "drive C" + std::string(15, ' '));
}

}  // namespace
