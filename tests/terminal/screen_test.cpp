// The real duodir in a tmux pane: the start-up screen with its CP437 glyphs and colours, the
// message for a pane that is too small, a repaint over what something else wrote, the changes
// of each key matching a repaint under each kind of terminal, and the shell's terminal given
// back at the end.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "machine/dosdefs/cp437.hpp"
#include "support/process_state.hpp"
#include "support/session.hpp"
#include "support/tmux_session.hpp"

namespace {

using testing_support::contains;
using testing_support::context_switches;
using testing_support::joined;
using testing_support::process_stat;
using testing_support::TmuxSession;
using testing_support::wait_until;
using Rows = std::vector<std::string>;

constexpr const char* TITLE = "Duodir.EXE vs 4.05";
constexpr const char* SIZE_MESSAGE = "needs a terminal of at least 80 x 25";
// What the shell prints once the program has given the terminal back in the modes it had.
constexpr const char* MODES_KEPT = "modes kept: 42";

// The code points of a UTF-8 row, so that columns count characters.
std::u32string code_points(const std::string& row) {
    std::u32string out;
    for (size_t i = 0; i < row.size();) out.push_back(machine::decode_utf8(row, i).value_or(U'\uFFFD'));
    return out;
}

bool shows_title(const Rows& rows) { return rows.size() >= 25 && rows[1].find(TITLE) != std::string::npos; }

// The two panels' frames are whole: full blocks on the title row, half blocks down the sides,
// drawn as the glyphs given.
bool frames_drawn_as(const Rows& rows, char32_t full, char32_t left, char32_t right) {
    if (!shows_title(rows)) return false;
    std::u32string title_row = code_points(rows[1]);
    if (title_row.size() < 80) return false;
    for (size_t c : {0, 38, 41, 79})
        if (title_row[c] != full) return false;
    for (size_t r = 2; r <= 21; ++r) {
        std::u32string row = code_points(rows[r]);
        if (row.size() < 80 || row[0] != left || row[38] != right || row[41] != left || row[79] != right)
            return false;
    }
    return true;
}

bool frames_whole(const Rows& rows) { return frames_drawn_as(rows, U'\u2588', U'\u258C', U'\u2590'); }

bool ascii_frames_whole(const Rows& rows) {
    auto ascii = [](uint8_t code) { return static_cast<char32_t>(machine::cp437_to_ascii(code)); };
    return frames_drawn_as(rows, ascii(0xDB), ascii(0xDD), ascii(0xDE));
}

// Waits until the screen shows done and has stopped changing (the program waits for a key).
Rows settled(const TmuxSession& tmux, bool (*done)(const Rows&)) { return tmux.wait_for_settled(done); }

struct Pane {
    testing_support::TempTree dir;
    TmuxSession tmux;

    Pane(int cols, int rows, const std::vector<std::string>& environment) : tmux(cols, rows, environment) {}

    // Keeps the shell's terminal modes, then starts duodir in the temporary directory.
    void start_duodir() {
        tmux.type_line("cd '" + dir.root.string() + "' && stty -g > ../modes-" + dir.root.filename().string());
        tmux.type_line(std::string("'") + DUODIR_BINARY + "'");
    }

    // After the program has ended: the prompt is back and the modes are as they were.
    void expect_shell_again() {
        EXPECT_TRUE(tmux.wait_for_shell()) << "the shell has not got its terminal back";
        std::string saved = "../modes-" + dir.root.filename().string();
        tmux.type_line("stty -g | cmp -s - " + saved + " && echo \"modes kept: $((6 * 7))\"; rm -f " + saved);
        Rows rows = tmux.wait_for([](const Rows& r) { return contains(r, MODES_KEPT); });
        EXPECT_TRUE(contains(rows, MODES_KEPT)) << joined(rows);
        EXPECT_FALSE(contains(rows, TITLE)) << joined(rows);
    }
};

#define SKIP_WITHOUT_TMUX()                                                   \
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed"; \
    static_assert(true)

bool only_ascii(const Rows& rows) {
    for (const std::string& row : rows)
        for (char c : row)
            if (static_cast<unsigned char>(c) & 0x80) return false;
    return true;
}

// The start-up screen under each kind of terminal, then the way out: the frames whole in the
// glyphs the terminal can show, and the shell's terminal given back.
TEST(TerminalScreen, StartScreenAndWayOutPerTerminal) {
    SKIP_WITHOUT_TMUX();
    struct Case {
        const char* name;
        std::vector<std::string> environment;
        bool (*frames)(const Rows&);
        void (*check)(Pane&, const Rows&);
        const char* quit_key;
    };
    const Case cases[] = {
        {"screen, quit with q", {"TERM=screen", "HOME=/tmp", "LANG=C.UTF-8"}, frames_whole,
         [](Pane&, const Rows& rows) {
             EXPECT_NE(rows[24].find("Quit"), std::string::npos) << "the command menu on row 24\n" << joined(rows);
         },
         "q"},
        {"xterm glyphs and colours", {"TERM=xterm-256color", "HOME=/tmp", "LANG=C.UTF-8"}, frames_whole,
         [](Pane& pane, const Rows& rows) {
             EXPECT_TRUE(contains(rows, "\u2588")) << joined(rows);
             EXPECT_TRUE(contains(rows, "\u258C")) << joined(rows);
             // Colour: text on the blue background (attribute 17h and 1Fh).
             Rows coloured = pane.tmux.capture(true);
             EXPECT_TRUE(contains(coloured, "\x1b[44m")) << joined(coloured);
         },
         "q"},
        {"ASCII without a UTF-8 locale", {"TERM=screen", "HOME=/tmp", "LANG=C"}, ascii_frames_whole,
         [](Pane&, const Rows& rows) { EXPECT_TRUE(only_ascii(rows)) << joined(rows); }, "q"},
        {"Ctrl-C ends the program", {"TERM=screen", "HOME=/tmp", "LANG=C.UTF-8"}, frames_whole,
         [](Pane&, const Rows&) {}, "C-c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pane pane(80, 25, c.environment);
        ASSERT_TRUE(pane.tmux.ok());
        pane.start_duodir();
        Rows rows = settled(pane.tmux, c.frames);
        ASSERT_TRUE(c.frames(rows)) << joined(rows);
        c.check(pane, rows);
        pane.tmux.send_keys({c.quit_key});
        pane.expect_shell_again();
    }
}

// Too small a pane shows the message, not a broken screen; keys typed blind are dropped; the
// screen comes back whole when the pane grows, and the message when it shrinks again.
TEST(TerminalScreen, SmallPaneShowsTheSizeMessage) {
    SKIP_WITHOUT_TMUX();
    Pane pane(60, 20, {"TERM=screen", "HOME=/tmp", "LANG=C.UTF-8"});
    ASSERT_TRUE(pane.tmux.ok());
    pane.start_duodir();
    auto shows_message = [](const Rows& r) { return contains(r, SIZE_MESSAGE); };
    Rows rows = pane.tmux.wait_for(shows_message);
    ASSERT_TRUE(shows_message(rows)) << joined(rows);
    EXPECT_TRUE(contains(rows, "This one is 60 x 20.")) << joined(rows);
    EXPECT_FALSE(contains(rows, TITLE)) << joined(rows);
    EXPECT_FALSE(contains(rows, "\u2588")) << joined(rows);
    pane.tmux.send_keys({"q"});
    ASSERT_TRUE(pane.tmux.wait_for_keys_read()) << "q was not read at the size message";

    pane.tmux.resize(80, 25);
    rows = settled(pane.tmux, frames_whole);
    ASSERT_TRUE(shows_title(rows)) << joined(rows);
    EXPECT_TRUE(frames_whole(rows)) << joined(rows);

    pane.tmux.resize(79, 25);
    rows = pane.tmux.wait_for([](const Rows& r) { return contains(r, "This one is 79 x 25."); });
    EXPECT_TRUE(contains(rows, "This one is 79 x 25.")) << joined(rows);

    pane.tmux.resize(90, 30);
    rows = settled(pane.tmux, frames_whole);
    ASSERT_TRUE(shows_title(rows)) << joined(rows);
    EXPECT_TRUE(frames_whole(rows)) << joined(rows);

    pane.tmux.send_keys({"q"});
    rows = pane.tmux.wait_for([](const Rows& r) { return contains(r, "READY$") && !contains(r, TITLE); });
    pane.expect_shell_again();
}

// Another writer on the terminal (a background job, a system message, a binary file sent to
// it) garbles the picture; a repaint key gives the terminal the whole screen again, cell for
// cell and colour for colour, also after a scroll region or the line-drawing set was set.
TEST(TerminalScreen, RepaintPaintsOverWhatElseWasWritten) {
    SKIP_WITHOUT_TMUX();
    struct Junk {
        const char* name;
        const char* bytes;
    };
    const Junk junks[] = {
        {"text in colours", "\x1b[5;10H\x1b[31;47mjunk from elsewhere\x1b[m\x1b[12;50Hmore\r\n\n"},
        {"a scroll region", "\x1b[5;10r\x1b[7;1Hjunk from elsewhere"},
        {"the line-drawing set", "\x1b(0\x1b[7;1Hjunk from elsewhere"},
    };
    for (const Junk& junk : junks) {
        SCOPED_TRACE(junk.name);
        Pane pane(80, 25, {"TERM=tmux-256color", "HOME=/tmp", "LANG=C.UTF-8"});
        ASSERT_TRUE(pane.tmux.ok());
        pane.start_duodir();
        Rows rows = settled(pane.tmux, frames_whole);
        ASSERT_TRUE(shows_title(rows)) << joined(rows);
        // One repaint first: the notice turns to help, so the next repaint changes no cell.
        pane.tmux.send_keys({"S-F1"});
        rows = settled(pane.tmux, [](const Rows& r) { return frames_whole(r) && contains(r, "Help/Dir flip"); });
        Rows program_screen = pane.tmux.capture(true);

        {
            std::ofstream tty(pane.tmux.pane_tty());
            ASSERT_TRUE(tty.is_open());
            tty << junk.bytes << std::flush;
        }
        auto garbled = [&](const Rows& r) { return r != program_screen; };
        rows = pane.tmux.wait_for(garbled, testing_support::PATIENCE_MS, true);
        ASSERT_NE(joined(rows), joined(program_screen));

        pane.tmux.send_keys({"S-F1"});
        auto whole_again = [&](const Rows& r) { return r == program_screen; };
        rows = pane.tmux.wait_for(whole_again, testing_support::PATIENCE_MS, true);
        EXPECT_EQ(joined(rows), joined(program_screen));

        pane.tmux.send_keys({"q"});
        rows = pane.tmux.wait_for([](const Rows& r) { return contains(r, "READY$") && !contains(r, TITLE); });
        pane.expect_shell_again();
    }
}

// Keys the PC does not have arrive as an Esc with more at once: Alt with a letter, a mouse
// report, the terminal's answer to a query. Each means nothing (Alt-Q does not quit, a report's
// last letter runs no command); Esc alone still works.
TEST(TerminalScreen, AltKeysAndReportsMeanNothing) {
    SKIP_WITHOUT_TMUX();
    // tmux's entry names X10's mouse report, xterm's the SGR one.
    for (const char* term : {"TERM=tmux-256color", "TERM=xterm-256color"}) {
        SCOPED_TRACE(term);
        Pane pane(80, 25, {term, "HOME=/tmp", "LANG=C.UTF-8"});
        ASSERT_TRUE(pane.tmux.ok());
        for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) pane.dir.file(name, "x");
        pane.start_duodir();
        Rows before = settled(pane.tmux, frames_whole);
        ASSERT_TRUE(shows_title(before)) << joined(before);
        pane.tmux.send_keys({"M-q", "M-x", "M-d"});
        pane.tmux.send_keys({"-H", "1b", "5b", "3c", "30", "3b", "31", "30", "3b", "35", "4d"});  // ESC [<0;10;5M
        pane.tmux.send_keys({"-l", "\x1b[M Q("});                                               // X10's mouse report
        pane.tmux.send_keys({"-l", "\x1b[<0;10;5M\x1b[<0;10;5m"});                               // SGR's
        pane.tmux.send_keys({"-l", "\x1b]11;rgb:0000/0000/0000\x1b\\"});                      // a colour report
        pane.tmux.send_keys({"-l", "\x1b]52;c;" + std::string(600, 'j') + "m\x07"});          // a long one
        {
            // The terminal answers into the program's input as it reads the queries; the title
            // after them shows when it has read them all.
            std::ofstream tty(pane.tmux.pane_tty());
            tty << "\x1b[c\x1b[6n\x1b]2;answered\x07" << std::flush;
        }
        EXPECT_TRUE(wait_until([&] { return pane.tmux.display("#{pane_title}") == "answered"; }));
        EXPECT_TRUE(pane.tmux.wait_for_keys_read()) << "the program has not read all it was sent";
        Rows after = settled(pane.tmux, frames_whole);
        EXPECT_EQ(joined(after), joined(before));

        pane.tmux.send_keys({"c"});
        ASSERT_TRUE(pane.tmux.wait_for_text("Current entry")) << joined(pane.tmux.capture());
        pane.tmux.send_keys({"Escape"});
        Rows back = pane.tmux.wait_for([&](const Rows& r) { return joined(r) == joined(before); });
        EXPECT_EQ(joined(back), joined(before)) << "Esc alone leaves the scope menu";
        // Esc and the next key at once (typed fast, or ahead while the program works): both count.
        pane.tmux.send_keys({"c"});
        ASSERT_TRUE(pane.tmux.wait_for_text("Current entry")) << joined(pane.tmux.capture());
        pane.tmux.send_keys({"Escape", "Down"});
        Rows moved = pane.tmux.wait_for_settled(
            [&](const Rows& r) { return frames_whole(r) && r != before && !contains(r, "Current entry"); });
        EXPECT_NE(joined(moved), joined(before)) << "Esc then Down: the menu gone, the pointer moved";
        pane.tmux.send_keys({"Up"});
        back = pane.tmux.wait_for([&](const Rows& r) { return joined(r) == joined(before); });
        EXPECT_EQ(joined(back), joined(before)) << "Esc then Down: the menu gone, the pointer moved";
        pane.tmux.send_keys({"q"});
        pane.tmux.wait_for([](const Rows& r) { return contains(r, "READY$") && !contains(r, TITLE); });
        pane.expect_shell_again();
    }
}

// The program the pane's shell started.
pid_t program_in(const Pane& pane) { return testing_support::child_of(pane.tmux.pane_pid()); }

// Waits until a shell the program started has the terminal and waits for a line; whether it came.
bool shell_of_program_waits(pid_t program) {
    return wait_until([program] {
        pid_t shell = testing_support::child_of(program);
        return shell > 0 && testing_support::waits_in_foreground(shell);
    });
}

// Waits until the program, continued, has run and is in state then (S waiting, T stopped);
// before is the count of its context switches while it was stopped.
bool ran_again(pid_t program, long before, char then) {
    return wait_until([=] {
        std::optional<testing_support::ProcessStat> stat = process_stat(program);
        return stat && stat->state == then && context_switches(program) > before;
    });
}

// Stopped (SIGTSTP) and continued with the shell's fg: meanwhile the shell has its own modes
// and terminal (main screen, cursor shown); after fg the whole screen is there again at once
// and keys work (the program's modes are back): also after bg (which stops it again at its
// first write), a resize while stopped, and a stop at the key prompt after a shell.
TEST(TerminalScreen, StopAndContinueGiveTheShellItsTerminalAndTheProgramItsOwn) {
    SKIP_WITHOUT_TMUX();
    struct Case {
        const char* name;
        int cols, rows;  // the pane at the start; 80 x 25 once continued
        bool at_key_prompt;
        void (*while_stopped)(Pane&, pid_t program);
    };
    const Case cases[] = {
        {"stop, fg", 80, 25, false, [](Pane&, pid_t) {}},
        {"stop, bg, fg", 80, 25, false,
         [](Pane& pane, pid_t program) {
             long before = context_switches(program);
             pane.tmux.type_line("bg");
             EXPECT_TRUE(ran_again(program, before, 'T')) << "bg: continued, then stopped at its first write";
         }},
        {"stop at the size message, pane made large enough, fg", 60, 20, false,
         [](Pane& pane, pid_t) { pane.tmux.resize(80, 25); }},
        {"stop at the key prompt after a shell, fg", 80, 25, true, [](Pane&, pid_t) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pane pane(c.cols, c.rows, {"TERM=tmux-256color", "HOME=/tmp", "LANG=C.UTF-8"});
        ASSERT_TRUE(pane.tmux.ok());
        pane.start_duodir();
        Rows rows = c.cols < 80 ? pane.tmux.wait_for([](const Rows& r) { return contains(r, "needs a terminal"); })
                                : settled(pane.tmux, frames_whole);
        pid_t program = program_in(pane);
        ASSERT_GT(program, 0) << joined(rows);
        if (c.at_key_prompt) {
            pane.tmux.send_keys({"s"});
            ASSERT_TRUE(shell_of_program_waits(program)) << joined(pane.tmux.capture());
            pane.tmux.type_line("exit");
            ASSERT_TRUE(pane.tmux.wait_for_text("Press any key")) << joined(pane.tmux.capture());
        }

        bool same_screen_after = c.cols == 80 && !c.at_key_prompt;
        Rows before = pane.tmux.capture(true);
        ASSERT_EQ(kill(program, SIGTSTP), 0);
        rows = pane.tmux.wait_for([&](const Rows& r) {
            return pane.tmux.display("#{alternate_on}") == "0" && contains(r, "Stopped");
        });
        EXPECT_EQ(pane.tmux.display("#{cursor_flag}"), "1") << joined(rows);
        pane.expect_shell_again();
        c.while_stopped(pane, program);

        pane.tmux.type_line("fg");
        if (c.at_key_prompt) {
            // A key for the prompt once the program has the terminal again, in its modes.
            EXPECT_TRUE(wait_until([&] { return testing_support::waits_in_foreground(program) && pane.tmux.pane_raw(); }))
                << "the program did not get its terminal back";
            pane.tmux.send_keys({"Space"});
        }
        rows = settled(pane.tmux, [](const Rows& r) { return frames_whole(r) && shows_title(r); });
        EXPECT_TRUE(shows_title(rows)) << joined(rows);
        if (same_screen_after) {
            EXPECT_EQ(joined(pane.tmux.capture(true)), joined(before));
        }
        // Keys act at once (raw modes): a repaint turns the notice to help.
        pane.tmux.send_keys({"S-F1"});
        rows = settled(pane.tmux, [](const Rows& r) { return frames_whole(r) && contains(r, "Help/Dir flip"); });
        EXPECT_TRUE(contains(rows, "Help/Dir flip")) << joined(rows);

        pane.tmux.send_keys({"q"});
        rows = pane.tmux.wait_for([](const Rows& r) { return contains(r, "READY$") && !contains(r, TITLE); });
        EXPECT_FALSE(contains(rows, TITLE)) << joined(rows);
    }
}

const std::vector<std::string> SHELL_PANE = {"TERM=tmux-256color", "HOME=/tmp", "LANG=C.UTF-8", "SHELL=/bin/sh"};

// The pane's shell becomes bash (whose job control differs from sh's).
void use_bash(Pane& pane) {
    pane.tmux.type_line("exec bash --norc --noprofile -i");
    pid_t shell = pane.tmux.pane_pid();
    EXPECT_TRUE(wait_until([&] {
        return testing_support::command_name(shell) == "bash" && testing_support::waits_in_foreground(shell);
    })) << "bash is not waiting for a line";
}

// Starts duodir in the pane and its Shell there; the program's pid once the shell's prompt is
// up, else -1.
pid_t shell_from_duodir(Pane& pane) {
    if (!pane.tmux.ok()) return -1;
    pane.start_duodir();
    settled(pane.tmux, frames_whole);
    pid_t program = program_in(pane);
    if (program <= 0) return -1;
    pane.tmux.send_keys({"s"});
    return shell_of_program_waits(program) ? program : -1;
}

// Has the user's shell print a line; the pane once it shows.
Rows after_a_line_of_the_shell(Pane& pane, int n) {
    pane.tmux.type_line("echo \"line $((" + std::to_string(n) + " + 1000))\"");
    std::string line = "line " + std::to_string(n + 1000);
    return pane.tmux.wait_for([&](const Rows& r) { return contains(r, line); });
}

// The last "tick N" the pane shows, or -1.
int last_tick(const Rows& rows) {
    int last = -1;
    for (const std::string& row : rows)
        if (row.rfind("tick ", 0) == 0) last = std::atoi(row.c_str() + 5);
    return last;
}

// Stopped from elsewhere while a shell it started runs a job: the shell and its job stop with
// it (no more output over the user's shell), and after fg the job has the terminal again (its
// output goes on and Ctrl-C reaches it): also after bg (under bash, whose fg then sends no
// continuation) and after a second stop from the background, which must leave the user's
// shell alone.
TEST(TerminalScreen, AStopWhileAShellRunsStopsTheShellsJobWithIt) {
    SKIP_WITHOUT_TMUX();
    struct Case {
        const char* name;
        bool bash;             // the user's shell is bash, else sh
        bool bg, stop_again;  // before fg
    };
    const Case cases[] = {
        {"stop, fg", false, false, false},
        {"stop, bg, fg", false, true, false},
        {"bash: stop, bg, fg", true, true, false},
        {"bash: stop, bg, stop, fg", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pane pane(80, 25, SHELL_PANE);
        if (c.bash) use_bash(pane);
        pid_t program = shell_from_duodir(pane);
        ASSERT_GT(program, 0) << joined(pane.tmux.capture());
        pane.tmux.type_line("clear; i=0; while :; do i=$((i+1)); echo tick $i; sleep 0.1; done");
        ASSERT_TRUE(pane.tmux.wait_for_text("tick 3")) << joined(pane.tmux.capture());

        ASSERT_EQ(kill(program, SIGTSTP), 0);
        Rows rows = pane.tmux.wait_for([](const Rows& r) { return contains(r, "Stopped"); });
        ASSERT_TRUE(contains(rows, "Stopped")) << joined(rows);
        EXPECT_TRUE(wait_until([&] { return testing_support::stopped_with_descendants(program); }))
            << "the shell and its job did not stop with the program:\n" << testing_support::process_tree(program);
        // No tick between two lines of the user's shell: what the job wrote before it stopped
        // is all in by the first.
        int stopped_at = last_tick(after_a_line_of_the_shell(pane, 1));
        rows = after_a_line_of_the_shell(pane, 2);
        EXPECT_EQ(last_tick(rows), stopped_at) << "the job went on over the user's shell:\n" << joined(rows);
        if (c.bg) {
            long before = context_switches(program);
            pane.tmux.type_line("bg");
            EXPECT_TRUE(ran_again(program, before, 'S')) << "bg: continued, waiting for its shell in the background";
            // Woken again: it looks for the foreground every so often while its shell is held.
            before = context_switches(program);
            EXPECT_TRUE(ran_again(program, before, 'S')) << "bg: not looking for the foreground";
        }
        if (c.stop_again) {
            ASSERT_EQ(kill(program, SIGTSTP), 0);
            EXPECT_TRUE(wait_until([&] { return testing_support::stopped_with_descendants(program); }))
                << "stopped again from the background:\n" << testing_support::process_tree(program);
        }

        pane.tmux.type_line("fg");
        rows = pane.tmux.wait_for([&](const Rows& r) { return last_tick(r) > stopped_at + 2; });
        EXPECT_GT(last_tick(rows), stopped_at + 2) << joined(rows) << testing_support::process_tree(program);
        pane.tmux.send_keys({"C-c"});
        pane.tmux.type_line("exit");
        rows = pane.tmux.wait_for([](const Rows& r) { return contains(r, "Press any key"); });
        ASSERT_TRUE(contains(rows, "Press any key")) << "Ctrl-C did not reach the job:\n" << joined(rows);
        pane.tmux.send_keys({"Space"});
        rows = settled(pane.tmux, frames_whole);
        EXPECT_TRUE(frames_whole(rows)) << joined(rows);
        pane.tmux.send_keys({"q"});
        pane.tmux.wait_for([](const Rows& r) { return contains(r, "READY$") && !contains(r, TITLE); });
        pane.expect_shell_again();
    }
}

// Ended by a signal while a shell it started runs a job: the shell and its job are hung up
// with it, and the user's shell has its terminal, in its modes.
TEST(TerminalScreen, AnEndBySignalWhileAShellRunsHangsUpTheShellAndItsJob) {
    SKIP_WITHOUT_TMUX();
    // Its own name, so that no other run's job is taken for it.
    const std::string tag = std::to_string(100 + ::getpid() % 900);
    const std::vector<std::string> sleeping = {"sleep", "31." + tag}, editing = {"vim", "-u", "NONE", "edit" + tag};
    bool have_vim = ::access("/usr/bin/vim", X_OK) == 0;
    struct Case {
        int signal;
        const char* shell;  // the program's Shell (bash gives the terminal to its own group as it ends)
        bool bash;          // the user's shell is bash (which does not take the terminal back), else sh
        const std::vector<std::string>* job;
    };
    std::vector<Case> cases = {{SIGTERM, "/bin/sh", false, &sleeping}, {SIGHUP, "/bin/sh", false, &sleeping},
                               {SIGTERM, "/bin/bash", true, &sleeping}};
    if (have_vim) cases.push_back({SIGTERM, "/bin/bash", true, &editing});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + ", Shell " + c.shell + (c.bash ? " under bash, " : ", ") +
                     c.job->front());
        std::vector<std::string> environment = SHELL_PANE;
        environment.back() = std::string("SHELL=") + c.shell;
        Pane pane(80, 25, environment);
        if (c.bash) use_bash(pane);
        pid_t program = shell_from_duodir(pane);
        ASSERT_GT(program, 0) << joined(pane.tmux.capture());
        std::string command;
        for (const std::string& word : *c.job) command += (command.empty() ? "" : " ") + word;
        pane.tmux.type_line("clear; " + command);
        // The job has the terminal and waits there (an editor in its own modes).
        pid_t job = -1;
        bool own_modes = c.job == &editing;
        ASSERT_TRUE(wait_until([&] {
            job = testing_support::descendant_running(program, *c.job);
            return job > 0 && testing_support::waits_in_foreground(job) && (!own_modes || pane.tmux.pane_raw());
        })) << joined(pane.tmux.capture());

        ASSERT_EQ(kill(program, c.signal), 0);
        EXPECT_TRUE(wait_until([&] { return testing_support::ended(job); })) << "the shell's job outlived the program";
        pane.tmux.wait_for([](const Rows& r) { return contains(r, "READY$"); });
        pane.expect_shell_again();
    }
}

// Each key sends only what changed; under every kind of terminal (also one that wraps at once,
// and one with padding in its strings and no colours) the pane then equals what a repaint of
// the whole screen gives, cell for cell, colour for colour, and cursor.
TEST(TerminalScreen, ChangesOfEachKeyEqualARepaintPerTerminal) {
    SKIP_WITHOUT_TMUX();
    for (const char* term : {"TERM=tmux-256color", "TERM=xterm-256color", "TERM=screen", "TERM=linux", "TERM=ansi", "TERM=vt100"}) {
        SCOPED_TRACE(term);
        Pane pane(80, 25, {term, "HOME=/tmp", "LANG=C.UTF-8"});
        ASSERT_TRUE(pane.tmux.ok());
        for (int i = 0; i < 45; ++i) pane.dir.file("file" + std::to_string(10 + i) + (i % 3 ? ".txt" : ".c"), "x");
        pane.dir.dir("sub");
        pane.start_duodir();
        Rows start = settled(pane.tmux, frames_whole);
        // The bottom-right cell too, also where writing it would scroll (ansi: am without xenl).
        EXPECT_TRUE(start[24].ends_with("Quit")) << joined(start);
        pane.tmux.send_keys({"S-F1"});
        Rows before = settled(pane.tmux, [](const Rows& r) { return frames_whole(r) && contains(r, "Help/Dir flip"); });
        auto cursor = [&pane] { return pane.tmux.display("#{cursor_x},#{cursor_y},#{cursor_flag}"); };
        for (const char* key : {"Down", "NPage", "F9", "End", "F9", "Up", "Home", "F8", "F7", "NPage", "Down"}) {
            SCOPED_TRACE(key);
            pane.tmux.send_keys({key});
            Rows changed = pane.tmux.wait_for_settled([&](const Rows& rows) { return rows != before; });
            ASSERT_NE(changed, before) << "the key changed the screen";
            before = changed;
            Rows sent = pane.tmux.capture(true);
            std::string sent_cursor = cursor();
            // Text from elsewhere first, so that only the repaint can bring the screen back.
            {
                std::ofstream tty(pane.tmux.pane_tty());
                tty << "\x1b[13;35Hjunk" << std::flush;
            }
            Rows garbled =
                pane.tmux.wait_for([&](const Rows& rows) { return rows != sent; }, testing_support::PATIENCE_MS, true);
            ASSERT_NE(joined(garbled), joined(sent)) << "the text from elsewhere did not show";
            pane.tmux.send_keys({"S-F1"});
            Rows repainted = pane.tmux.wait_for(
                [&](const Rows& rows) { return rows == sent && cursor() == sent_cursor; }, testing_support::PATIENCE_MS, true);
            EXPECT_EQ(joined(repainted), joined(sent));
            EXPECT_EQ(cursor(), sent_cursor);
        }
        pane.tmux.send_keys({"q"});
        pane.expect_shell_again();
    }
}

}  // namespace
