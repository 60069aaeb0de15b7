// The terminal's title with the real binary in tmux, read as #{pane_title}: it follows the DOS
// current directory (~ for the home directory), shows a hostile name escaped, is the terminal's
// own again on every way out, while stopped and inside a Shell, and shows the file a long copy
// reads and how far; --title off and a terminal without a title get no title bytes at all.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "support/fat_tools.hpp"
#include "support/session.hpp"
#include "support/tmux_session.hpp"

namespace {

using testing_support::contains;
using testing_support::joined;
using testing_support::TmuxSession;
using Rows = std::vector<std::string>;

// The title the terminal has before Duodir starts, set by the pane's shell.
const std::string OWN_TITLE = "own title";
const std::string ENDED = "ended: 42";

// xterm-256color's smcup and rmcup push and pop the title stack themselves, which would give
// the terminal its own title back on most ways out whatever the program did; this entry is
// xterm-256color without that, so that the title seen is the program's doing alone.
const std::string PLAIN_XTERM = "xterm-plain";

// The compiled entry in dir/terminfo; that directory.
std::string plain_xterm_entry(const std::filesystem::path& dir) {
    std::filesystem::path source = dir / "xterm-plain.src", out = dir / "terminfo";
    {
        std::ofstream text(source);
        text << PLAIN_XTERM << "|xterm-256color without the title stack in smcup and rmcup,\n"
             << "\tsmcup=\\E[?1049h, rmcup=\\E[?1049l, use=xterm-256color,\n";
    }
    testing_support::ToolRun made = testing_support::run_tool("tic", {"-x", "-o", out.string(), source.string()});
    EXPECT_EQ(made.status, 0) << made.output;
    return out.string();
}

std::vector<std::string> pane_environment(const std::string& term, const std::string& home,
                                          const std::filesystem::path& dir) {
    std::vector<std::string> environment = {"TERM=" + term, "HOME=" + home, "LANG=C.UTF-8", "PATH=/usr/bin:/bin",
                                            "SHELL=/bin/sh"};
    if (term == PLAIN_XTERM) environment.push_back("TERMINFO=" + plain_xterm_entry(dir));
    return environment;
}

struct TitlePane {
    testing_support::TempTree tree;
    std::string home = tree.dir("c").string();  // drive C and the home directory
    std::string d = tree.dir("d").string();
    std::string pid_file = (tree.root / "pid").string();
    TmuxSession tmux;

    explicit TitlePane(const std::string& term = PLAIN_XTERM) : tmux(80, 25, pane_environment(term, home, tree.root)) {}

    std::string title() const { return tmux.display("#{pane_title}"); }

    // Waits until the title is want; whether it came.
    bool title_becomes(const std::string& want, int timeout_ms = testing_support::PATIENCE_MS) const {
        return testing_support::wait_until([&] { return title() == want; }, timeout_ms);
    }

    // The pane's own title, then Duodir with C at the home directory and D beside it (its pid
    // in pid_file), up to its first screen.
    bool start(const std::string& options = "") {
        if (!tmux.ok()) return false;
        tmux.type_line("printf '\\033]0;" + OWN_TITLE + "\\007'");
        if (!title_becomes(OWN_TITLE)) return false;
        tmux.type_line("cd '" + home + "' && sh -c 'echo $$ > " + pid_file + "; exec " + DUODIR_BINARY +
                       " --drive C=" + home + " --drive D=" + d + " " + options + "'; echo \"ended: $((40 + 2))\"");
        return tmux.wait_for_text("cLearmarks");
    }

    pid_t pid() const {
        std::ifstream in(pid_file);
        pid_t value = -1;
        in >> value;
        return value;
    }

    // A new path for the left (F5) or right (F6) panel.
    void new_path(const std::string& key, const std::string& path) const {
        tmux.send_keys({key});
        tmux.wait_for_text("New path ?");
        tmux.type_line(path);
    }
};

#define START_OR_SKIP(pane, ...)                                              \
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed"; \
    ASSERT_TRUE((pane).start(__VA_ARGS__)) << joined((pane).tmux.capture())

TEST(TerminalTitle, FollowsTheCurrentDirectoryAndIsTheTerminalsOwnAfterQuit) {
    TitlePane pane;
    pane.tree.dir("c/sub");
    START_OR_SKIP(pane);
    EXPECT_TRUE(pane.title_becomes("duodir: ~")) << pane.title();

    pane.tmux.send_keys({"F3"});
    EXPECT_TRUE(pane.title_becomes("duodir: ~/sub")) << pane.title();
    pane.new_path("F5", "D:\\");
    EXPECT_TRUE(pane.title_becomes("duodir: " + pane.d)) << "not below home: " << pane.title();
    pane.new_path("F6", "C:\\SUB");
    EXPECT_TRUE(pane.title_becomes("duodir: ~/sub")) << pane.title();
    pane.tmux.send_keys({"Left"});
    EXPECT_TRUE(pane.title_becomes("duodir: " + pane.d)) << pane.title();

    pane.tmux.send_keys({"q"});
    EXPECT_TRUE(pane.tmux.wait_for_text(ENDED)) << joined(pane.tmux.capture());
    EXPECT_TRUE(pane.title_becomes(OWN_TITLE)) << pane.title();
}

// ESC, BEL, an OSC that would set another title, a clear-screen sequence and the C1 string
// terminator: each shows as its escape and none takes effect.
TEST(TerminalTitle, AHostileDirectoryNameShowsEscaped) {
    TitlePane pane;
    pane.tree.dir("c/a\x1b]0;pwned\x07" "b\x1b[2J\xc2\x9c");
    START_OR_SKIP(pane);
    pane.tmux.send_keys({"F3"});
    EXPECT_TRUE(pane.title_becomes("duodir: ~/a\\x1b]0;pwned\\x07b\\x1b[2J\\xc2\\x9c")) << pane.title();
    Rows rows = pane.tmux.capture();
    EXPECT_TRUE(contains(rows, "cLearmarks") && contains(rows, "Duodir.EXE")) << "the screen is whole\n" << joined(rows);
    pane.tmux.send_keys({"q"});
    EXPECT_TRUE(pane.title_becomes(OWN_TITLE)) << pane.title();
}

TEST(TerminalTitle, TheTerminalsOwnOnEveryWayOutWhileStoppedAndInsideAShell) {
    struct Case {
        const char* name;
        void (*act)(TitlePane&);  // ends with the title the terminal's own and Duodir gone
    };
    const Case cases[] = {
        {"SIGTERM",
         [](TitlePane& pane) {
             ASSERT_EQ(kill(pane.pid(), SIGTERM), 0);
             EXPECT_TRUE(pane.tmux.wait_for_text(ENDED)) << joined(pane.tmux.capture());
         }},
        {"a crash",
         [](TitlePane& pane) {
             ASSERT_EQ(kill(pane.pid(), SIGSEGV), 0);
             EXPECT_TRUE(pane.tmux.wait_for_text(ENDED)) << joined(pane.tmux.capture());
         }},
        {"a stop, then fg",
         [](TitlePane& pane) {
             ASSERT_EQ(kill(pane.pid(), SIGTSTP), 0);
             EXPECT_TRUE(pane.tmux.wait_for_text("Stopped")) << joined(pane.tmux.capture());
             EXPECT_TRUE(pane.title_becomes(OWN_TITLE)) << "while stopped: " << pane.title();
             pane.tmux.type_line("fg");
             EXPECT_TRUE(pane.title_becomes("duodir: ~")) << "after fg: " << pane.title();
             pane.tmux.send_keys({"q"});
         }},
        {"a Shell",
         [](TitlePane& pane) {
             pane.tmux.send_keys({"s"});
             EXPECT_TRUE(pane.tmux.wait_for_text("READY$")) << joined(pane.tmux.capture());
             EXPECT_TRUE(pane.title_becomes(OWN_TITLE)) << "inside the Shell: " << pane.title();
             pane.tmux.type_line("exit");
             EXPECT_TRUE(pane.tmux.wait_for_text("Press any key")) << joined(pane.tmux.capture());
             pane.tmux.send_keys({"Space"});
             EXPECT_TRUE(pane.title_becomes("duodir: ~")) << "back from the Shell: " << pane.title();
             pane.tmux.send_keys({"q"});
         }},
    };
    for (const std::string& term : {PLAIN_XTERM, std::string("xterm-256color"), std::string("tmux-256color")}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(term + ", " + c.name);
            TitlePane pane(term);
            START_OR_SKIP(pane);
            ASSERT_TRUE(pane.title_becomes("duodir: ~")) << pane.title();
            c.act(pane);
            EXPECT_TRUE(pane.title_becomes(OWN_TITLE)) << "at the end: " << pane.title();
        }
    }
}

// A 3 GB sparse file (its clusters fit the 16-bit space check) copied from C to D: while it is
// read the title shows its name and a percentage that only grows, after it the directory.
TEST(TerminalTitle, ALongCopyShowsTheFileAndHowFarThenTheDirectory) {
    TitlePane pane;
    constexpr uintmax_t SIZE = 3ull << 30;
    std::filesystem::resize_file(pane.tree.file("c/big.iso"), SIZE);
    START_OR_SKIP(pane);
    pane.new_path("F6", "D:\\");
    ASSERT_TRUE(pane.title_becomes("duodir: " + pane.d)) << pane.title();
    pane.tmux.send_keys({"Left"});
    ASSERT_TRUE(pane.title_becomes("duodir: ~")) << pane.title();
    pane.tmux.send_keys({"c"});
    ASSERT_TRUE(pane.tmux.wait_for_text("Current entry")) << joined(pane.tmux.capture());
    pane.tmux.send_keys({"Enter"});
    ASSERT_TRUE(pane.tmux.wait_for_text("Copy C:\\BIG.ISO to D:\\ ?")) << joined(pane.tmux.capture());
    pane.tmux.send_keys({"y"});

    const std::regex light("duodir: big\\.iso ([0-9]+)%");
    std::vector<int> percentages;
    std::string title;
    testing_support::wait_until(
        [&] {
            title = pane.title();
            std::smatch m;
            if (!std::regex_match(title, m, light)) return !percentages.empty();  // the copy is over
            int percent = std::stoi(m[1]);
            if (percentages.empty() || percentages.back() != percent) percentages.push_back(percent);
            return false;
        },
        180000);
    ASSERT_FALSE(percentages.empty()) << "no drive light; the title: " << title;
    EXPECT_TRUE(std::is_sorted(percentages.begin(), percentages.end())) << testing::PrintToString(percentages);
    EXPECT_LT(percentages.front(), 100);
    EXPECT_EQ(title, "duodir: ~") << "the directory once the copy is over";
    Rows rows = pane.tmux.wait_for([](const Rows& r) { return contains(r, "cLearmarks"); }, 10000);
    EXPECT_EQ(std::filesystem::file_size(pane.tree.root / "d/big.iso"), SIZE) << joined(rows);
    pane.tmux.send_keys({"q"});
    EXPECT_TRUE(pane.title_becomes(OWN_TITLE)) << pane.title();
}

// Not a byte of a title (OSC, the title stack) from a terminal whose entry has none, nor with
// --title off: the terminal's own title stays.
TEST(TerminalTitle, NoTitleBytesWithoutATitleCapabilityOrWithTitleOff) {
    struct Case {
        const char* term;
        const char* options;
    };
    for (const Case& c : {Case{"vt100", ""}, Case{"xterm-256color", "--title off"}}) {
        SCOPED_TRACE(std::string(c.term) + " " + c.options);
        TitlePane pane(c.term);
        pane.tree.dir("c/sub");
        std::string bytes_file = (pane.tree.root / "bytes").string();
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_TRUE(pane.tmux.ok());
        pane.tmux.type_line("printf '\\033]0;" + OWN_TITLE + "\\007'");
        ASSERT_TRUE(pane.title_becomes(OWN_TITLE));
        pane.tmux.pipe_output_to(bytes_file);
        pane.tmux.type_line("'" + std::string(DUODIR_BINARY) + "' --drive C=" + pane.home + " " + c.options +
                            "; echo \"ended: $((40 + 2))\"");
        ASSERT_TRUE(pane.tmux.wait_for_text("cLearmarks")) << joined(pane.tmux.capture());
        pane.tmux.send_keys({"F3"});
        ASSERT_TRUE(pane.tmux.wait_for_text("C:\\SUB")) << joined(pane.tmux.capture());
        EXPECT_EQ(pane.title(), OWN_TITLE);
        pane.tmux.send_keys({"q"});
        ASSERT_TRUE(pane.tmux.wait_for_text(ENDED)) << joined(pane.tmux.capture());

        std::string bytes;
        testing_support::wait_until([&] {
            std::ifstream in(bytes_file, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            return bytes.find(ENDED) != std::string::npos;
        });
        ASSERT_NE(bytes.find(ENDED), std::string::npos) << "the pane's bytes were not all seen";
        EXPECT_EQ(bytes.find("\x1b]"), std::string::npos) << "an OSC went out";
        // (xterm's own smcup and rmcup push and pop with CSI 22;0;0t and 23;0;0t.)
        EXPECT_EQ(bytes.find("\x1b[22;0t"), std::string::npos) << "the title stack was pushed";
        EXPECT_EQ(bytes.find("\x1b[23;0t"), std::string::npos) << "the title stack was popped";
        EXPECT_EQ(pane.title(), OWN_TITLE);
    }
}

// A headless run takes --title and has no title: its snapshots and output are the same either
// way, with no escape in them.
TEST(TerminalTitle, AHeadlessRunTakesTheOptionAndHasNoTitle) {
    testing_support::TempTree tree;
    tree.dir("c/sub");
    std::filesystem::path keys = tree.file("keys", "<F3><screen>q");
    std::string outputs[2];
    for (int on = 0; on < 2; ++on) {
        std::string screen = (tree.root / ("screen" + std::to_string(on))).string();
        std::string out = (tree.root / ("out" + std::to_string(on))).string();
        std::string command = std::string("'") + DUODIR_BINARY + "' --title " + (on ? "on" : "off") + " --drive C='" +
                              (tree.root / "c").string() + "' --keys '" + keys.string() + "' --screen '" + screen +
                              "' > '" + out + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream s(screen, std::ios::binary), o(out, std::ios::binary);
        outputs[on].assign(std::istreambuf_iterator<char>(s), std::istreambuf_iterator<char>());
        outputs[on].append(std::istreambuf_iterator<char>(o), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(outputs[1].find("C:\\SUB"), std::string::npos) << outputs[1];
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(outputs[1].find('\x1b'), std::string::npos);
}

}  // namespace
