// Shell from the real binary in tmux: a real shell in the panel's directory, its output left
// in view with the key prompt under it, Ctrl-C reaching the shell only, and the panels back
// cell for cell after a key, even where the shell wrote over them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process_state.hpp"
#include "support/session.hpp"
#include "support/tmux_session.hpp"

namespace {

using testing_support::contains;
using testing_support::joined;
using testing_support::TmuxSession;
using Rows = std::vector<std::string>;

const std::string KEY_PROMPT = "Press any key to continue";

struct Launcher {
    testing_support::TempTree dir;
    TmuxSession tmux{80, 25, {"TERM=screen", "HOME=/tmp", "LANG=C.UTF-8", "PATH=/usr/bin:/bin", "SHELL=/bin/sh"}};

    // Waits until the pane shows text and has stopped changing.
    Rows settled(const std::string& text, bool escapes = false) {
        return tmux.wait_for_settled([&](const Rows& rows) { return contains(rows, text); },
                                     testing_support::PATIENCE_MS, escapes);
    }

    // Shell, the lines typed into it, exit; the pane once the key prompt shows.
    Rows shell(const std::vector<std::string>& lines) {
        tmux.send_keys({"S"});
        EXPECT_TRUE(tmux.wait_for_foreground("sh")) << "no shell at its prompt";
        for (const std::string& line : lines) tmux.type_line(line);
        tmux.type_line("exit");
        return settled(KEY_PROMPT);
    }
};

// The first row from row from on that shows text, else -1.
int row_of(const Rows& rows, const std::string& text, int from = 0) {
    for (size_t r = static_cast<size_t>(from); r < rows.size(); ++r)
        if (rows[r].find(text) != std::string::npos) return static_cast<int>(r);
    return -1;
}

TEST(TerminalLaunch, ShellRunsARealShellAndThePanelsComeBackWhole) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    Launcher l;
    ASSERT_TRUE(l.tmux.ok());
    l.dir.file("one.txt", "1");
    l.dir.dir("sub");
    l.tmux.type_line("cd '" + l.dir.root.string() + "/sub' && '" + DUODIR_BINARY + "'; echo \"ended: $((40 + 2))\"");
    l.settled("cLearmarks");
    // The right window without a listing shows the help page after a child, as after F2.
    l.tmux.send_keys({"F2"});
    Rows panels = l.settled("Help/Dir flip", true);
    ASSERT_TRUE(contains(panels, "Duodir.EXE vs 4.05")) << joined(panels);

    // The shell runs in the panel's directory; its output stays, the key prompt under it.
    Rows after = l.shell({"pwd"});
    int pwd_row = row_of(after, l.dir.root.string() + "/sub");
    int prompt_row = row_of(after, KEY_PROMPT);
    ASSERT_GE(pwd_row, 0) << joined(after);
    EXPECT_GT(prompt_row, pwd_row) << joined(after);
    EXPECT_FALSE(contains(after, "cLearmarks")) << joined(after);
    l.tmux.send_keys({"x"});
    Rows back = l.settled("cLearmarks", true);
    EXPECT_EQ(back, panels) << joined(back);

    // A shell that writes over the panels' screen: every cell is sent again after the key.
    after = l.shell({"printf '\\033[?1049h\\033[5;10HOVERWRITTEN\\033[12;1H'"});
    EXPECT_TRUE(contains(after, "OVERWRITTEN")) << joined(after);
    l.tmux.send_keys({"Enter"});
    back = l.settled("cLearmarks", true);
    EXPECT_EQ(back, panels) << joined(back);

    // Ctrl-C reaches the shell's job only: the shell goes on, and so does Duodir.
    l.tmux.send_keys({"S"});
    ASSERT_TRUE(l.tmux.wait_for_foreground("sh")) << joined(l.tmux.capture());
    l.tmux.type_line("sleep 30");
    ASSERT_TRUE(testing_support::wait_until([&] {
        pid_t job = testing_support::descendant_running(l.tmux.pane_pid(), {"sleep", "30"});
        return job > 0 && testing_support::waits_in_foreground(job);
    })) << "sleep does not have the terminal";
    l.tmux.send_keys({"C-c"});
    l.tmux.type_line("echo \"still here: $((20 + 3))\"");
    ASSERT_TRUE(l.tmux.wait_for_text("still here: 23")) << joined(l.tmux.capture());
    l.tmux.type_line("exit");
    after = l.settled(KEY_PROMPT);
    l.tmux.send_keys({"Space"});
    back = l.settled("cLearmarks", true);
    EXPECT_EQ(back, panels) << joined(back);

    l.tmux.send_keys({"q"});
    EXPECT_TRUE(l.tmux.wait_for_text("ended: 42")) << joined(l.tmux.capture());
}

// The key prompt stays under the child's output as it stood: the next child, and the user's
// shell after the program, start on a fresh line below it.
TEST(TerminalLaunch, TheKeyPromptIsLeftAsItStoodUnderTheNextOutput) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    Launcher l;
    ASSERT_TRUE(l.tmux.ok());
    l.tmux.type_line("cd '" + l.dir.root.string() + "' && '" + DUODIR_BINARY + "'; echo \"ended: $((40 + 2))\"");
    l.settled("cLearmarks");
    auto prompt_left = [](const Rows& rows, const std::string& next) {
        int next_row = row_of(rows, next);
        return next_row > 0 && rows[static_cast<size_t>(next_row - 1)].find(KEY_PROMPT) != std::string::npos;
    };

    l.shell({});
    l.tmux.send_keys({"x"});
    l.settled("cLearmarks");
    l.tmux.send_keys({"S"});
    ASSERT_TRUE(l.tmux.wait_for_foreground("sh")) << joined(l.tmux.capture());
    l.tmux.type_line("echo \"second: $((2 + 2))\"");
    Rows next = l.settled("second: 4");
    EXPECT_TRUE(prompt_left(next, "READY$ echo")) << joined(next);
    l.tmux.type_line("exit");
    l.settled(KEY_PROMPT);
    l.tmux.send_keys({"x"});
    l.settled("cLearmarks");

    l.tmux.send_keys({"q"});
    ASSERT_TRUE(l.tmux.wait_for_text("ended: 42")) << joined(l.tmux.capture());
    Rows end = l.tmux.capture();
    EXPECT_TRUE(prompt_left(end, "ended: 42")) << joined(end);
}

}  // namespace
