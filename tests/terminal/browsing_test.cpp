// Browsing a real directory with the real binary in tmux: moving, paging, marking, sorting,
// the help flip, and quitting.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/session.hpp"
#include "support/tmux_session.hpp"

namespace {

using testing_support::contains;
using testing_support::joined;
using testing_support::TmuxSession;
using Rows = std::vector<std::string>;

constexpr int FILES = 30;  // more than the 20 rows of a page

std::string file_name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "file%02d.txt", i);
    return name;
}

// The listing row of window 1 on screen row r, from column 2 (after the pointer column).
std::string left_row(const Rows& rows, int r) {
    // Columns count glyphs: the frame's half block is 3 bytes in UTF-8, the pointer too.
    const std::string& row = rows[static_cast<size_t>(r)];
    size_t at = row.find("FILE");
    return at == std::string::npos ? std::string() : row.substr(at, 12);
}

bool row_has_pointer(const Rows& rows, int r) { return rows[static_cast<size_t>(r)].find("\u25BA") != std::string::npos; }

struct Browser {
    testing_support::TempTree dir;
    TmuxSession tmux{80, 25, {"TERM=screen", "HOME=/tmp", "LANG=C.UTF-8"}};

    Browser() {
        auto base = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 30);
        for (int i = 0; i < FILES; ++i) {
            std::filesystem::path p = dir.file(file_name(i), std::string(100 + i, 'x'));
            // file29 is the newest, file00 the oldest, a minute apart.
            std::filesystem::last_write_time(p, base + std::chrono::minutes(i));
        }
    }

    Rows wait(const std::string& text) {
        return tmux.wait_for_settled([&](const Rows& rows) { return contains(rows, text); });
    }
};

TEST(TerminalBrowsing, MoveMarkSortFlipAndQuit) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    Browser b;
    ASSERT_TRUE(b.tmux.ok());
    b.tmux.type_line("cd '" + b.dir.root.string() + "' && '" + DUODIR_BINARY + "'; echo \"ended: $((40 + 2))\"");
    Rows rows = b.wait("cLearmarks");
    ASSERT_EQ(left_row(rows, 2), "FILE00   TXT") << joined(rows);
    EXPECT_TRUE(row_has_pointer(rows, 2)) << joined(rows);

    // Down twice, then PgDn: the pointer to the page's last entry, then the next page.
    b.tmux.send_keys({"Down", "Down"});
    rows = b.tmux.wait_for([](const Rows& r) { return row_has_pointer(r, 4); });
    EXPECT_TRUE(row_has_pointer(rows, 4)) << joined(rows);
    b.tmux.send_keys({"NPage"});
    rows = b.wait("FILE29");
    EXPECT_EQ(left_row(rows, 2), "FILE20   TXT") << joined(rows);
    EXPECT_TRUE(row_has_pointer(rows, 2)) << joined(rows);

    // F9 marks FILE20 (reverse video) and moves down; the status line says what is marked.
    b.tmux.send_keys({"F9"});
    rows = b.wait("marked:");
    EXPECT_TRUE(row_has_pointer(rows, 3)) << joined(rows);
    Rows coloured = b.tmux.capture(true);
    std::string marked_row = coloured[2];
    EXPECT_NE(marked_row.find("47m"), std::string::npos) << "light grey background: " << marked_row;
    EXPECT_EQ(coloured[3].find("47mFILE"), std::string::npos) << coloured[3];

    // Shift-F8: newest first; F7: back to name order. The mark survives both.
    b.tmux.send_keys({"S-F8"});
    rows = b.tmux.wait_for([](const Rows& r) { return left_row(r, 2) == "FILE29   TXT"; });
    EXPECT_EQ(left_row(rows, 2), "FILE29   TXT") << joined(rows);
    EXPECT_EQ(left_row(rows, 3), "FILE28   TXT") << joined(rows);
    EXPECT_TRUE(contains(rows, "marked:")) << joined(rows);
    b.tmux.send_keys({"F7"});
    rows = b.tmux.wait_for([](const Rows& r) { return left_row(r, 2) == "FILE00   TXT"; });
    EXPECT_EQ(left_row(rows, 2), "FILE00   TXT") << joined(rows);
    EXPECT_TRUE(row_has_pointer(rows, 2)) << joined(rows);

    // F1 at start: the help page replaces the notice in the right window.
    b.tmux.send_keys({"F1"});
    rows = b.wait("Help/Dir flip left window");
    EXPECT_NE(rows[3].find("F1   Help/Dir flip left window"), std::string::npos) << joined(rows);
    EXPECT_TRUE(contains(rows, "FILE00")) << "the listing stays: " << joined(rows);

    b.tmux.send_keys({"q"});
    rows = b.tmux.wait_for([](const Rows& r) { return contains(r, "ended: 42"); });
    EXPECT_TRUE(contains(rows, "ended: 42")) << joined(rows);
    EXPECT_FALSE(contains(rows, "cLearmarks")) << joined(rows);
}

}  // namespace
