// Typed paths in a real terminal: the terminal's Backspace at "New path ? ", a new directory
// with F10 and a rename, with the real binary in tmux.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/session.hpp"
#include "support/tmux_session.hpp"

namespace {

using testing_support::contains;
using testing_support::joined;
using testing_support::TmuxSession;
using Rows = std::vector<std::string>;

TEST(TerminalPaths, TypeAPathMakeADirectoryAndRename) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    testing_support::TempTree dir;
    dir.file("SUB/inner.txt", "x");
    dir.file("notes.txt", "kept");
    TmuxSession tmux{80, 25, {"TERM=screen", "HOME=/tmp", "LANG=C.UTF-8"}};
    ASSERT_TRUE(tmux.ok());
    tmux.type_line("cd '" + dir.root.string() + "' && '" + DUODIR_BINARY + "'; echo \"ended: $((40 + 2))\"");
    Rows rows = tmux.wait_for([](const Rows& r) { return contains(r, "cLearmarks"); });
    ASSERT_TRUE(contains(rows, "cLearmarks")) << joined(rows);

    // F6, "sux", Backspace, "b": the right panel shows C:\SUB.
    tmux.send_keys({"F6", "s", "u", "x"});
    rows = tmux.wait_for([](const Rows& r) { return contains(r, "New path ? sux"); });
    EXPECT_TRUE(contains(rows, "New path ? sux")) << joined(rows);
    tmux.send_keys({"BSpace", "b", "Enter"});
    rows = tmux.wait_for([](const Rows& r) { return contains(r, "INNER    TXT"); });
    EXPECT_TRUE(contains(rows, "C:\\SUB")) << joined(rows);

    // Back on the left: F10 makes "made", then R renames NOTES.TXT, the last entry.
    tmux.send_keys({"Left", "F10", "m", "a", "d", "e", "Enter"});
    rows = tmux.wait_for([](const Rows& r) { return contains(r, "MADE "); });
    EXPECT_TRUE(contains(rows, "MADE ")) << joined(rows);
    tmux.send_keys({"C-End", "r"});
    rows = tmux.wait_for([](const Rows& r) { return contains(r, "Enter new name for C:\\NOTES.TXT -"); });
    EXPECT_TRUE(contains(rows, "Enter new name for C:\\NOTES.TXT -")) << joined(rows);
    tmux.send_keys({"t", "o", "l", "d", ".", "t", "x", "t", "Enter"});
    rows = tmux.wait_for([](const Rows& r) { return contains(r, "TOLD     TXT"); });
    EXPECT_TRUE(contains(rows, "TOLD     TXT")) << joined(rows);

    tmux.send_keys({"q"});
    rows = tmux.wait_for([](const Rows& r) { return contains(r, "ended: 42"); });
    EXPECT_TRUE(contains(rows, "ended: 42")) << joined(rows);
    EXPECT_TRUE(dir.exists("made"));
    EXPECT_EQ(dir.read("told.txt"), "kept");
    EXPECT_FALSE(dir.exists("notes.txt"));
}

}  // namespace
