// Copy and Delete with the real binary in tmux: the marked files copied to the other panel,
// which shows them, then deleted from the source; the host holds what the screen says.
#include <gtest/gtest.h>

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

// How many times text shows on the screen: a name listed in both panels shows twice.
int shown(const Rows& rows, const std::string& text) {
    // Both panels share a screen row, so matches are counted within a row too, not just rows that
    // match.
    int n = 0;
    for (const std::string& row : rows)
        for (size_t at = row.find(text); at != std::string::npos; at = row.find(text, at + 1)) ++n;
    return n;
}

TEST(TerminalCopy, MarkedFilesCopiedToTheOtherPanelThenDeleted) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    testing_support::TempTree tree;
    tree.file("c/Long File Name.html", "<html>");
    tree.file("c/NOTES.TXT", "notes");
    tree.dir("d");
    TmuxSession tmux(80, 25, {"TERM=screen", "HOME=/tmp", "LANG=C.UTF-8"});
    ASSERT_TRUE(tmux.ok());
    std::string c = (tree.root / "c").string(), d = (tree.root / "d").string();
    // The typed command line shows on the pane as well, but with $((40 + 2)) in it; "ended: 42"
    // appears once the shell has really run the echo after the program.
    tmux.type_line("cd '" + c + "' && '" + DUODIR_BINARY + "' --drive C='" + c + "' --drive D='" + d +
                   "'; echo \"ended: $((40 + 2))\"");
    ASSERT_TRUE(tmux.wait_for_text("cLearmarks")) << joined(tmux.capture());
    tmux.send_keys({"F6"});
    tmux.type_line("D:\\");
    ASSERT_TRUE(tmux.wait_for_text("drive D")) << joined(tmux.capture());
    // Left goes back to the source panel. F9 marks an entry and moves down, so pressing it twice
    // marks both files; c and m then ask to copy the marked ones.
    tmux.send_keys({"Left", "F9", "F9", "c", "m"});
    ASSERT_TRUE(tmux.wait_for_text("Copy marked files in C:\\ to D:\\ ?")) << joined(tmux.capture());
    tmux.send_keys({"y"});
    // Waiting for the menu and for both listings avoids judging a half-drawn screen. After a
    // timeout the last capture comes back, and the checks below report it.
    Rows rows = tmux.wait_for([](const Rows& r) { return contains(r, "cLearmarks") && shown(r, "NOTES    TXT") == 2; });
    EXPECT_EQ(shown(rows, "NOTES    TXT"), 2) << "the right panel lists the copy: " << joined(rows);
    EXPECT_TRUE(std::filesystem::exists(tree.root / "d/Long File Name.html")) << joined(rows);
    EXPECT_EQ(tree.read("d/NOTES.TXT"), "notes");

    // Nothing is marked again here: the copy has left both marks in place, as the question about 2
    // items confirms.
    tmux.send_keys({"d", "m"});
    ASSERT_TRUE(tmux.wait_for_text("Delete   2 marked items from C:\\ ?")) << joined(tmux.capture());
    tmux.send_keys({"y"});
    rows = tmux.wait_for([](const Rows& r) { return contains(r, "cLearmarks") && shown(r, "NOTES    TXT") == 1; });
    EXPECT_EQ(shown(rows, "NOTES    TXT"), 1) << "gone from the left panel only: " << joined(rows);
    // The count of 1 does not say which panel lost the name; the host files show that it was the
    // source.
    EXPECT_FALSE(std::filesystem::exists(tree.root / "c/NOTES.TXT")) << joined(rows);
    EXPECT_FALSE(std::filesystem::exists(tree.root / "c/Long File Name.html"));

    tmux.send_keys({"q"});
    EXPECT_TRUE(tmux.wait_for_text("ended: 42")) << joined(tmux.capture());
}

}  // namespace
