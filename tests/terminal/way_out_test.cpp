// The real duodir on a pseudo-terminal, its output read byte for byte: what it prints before
// the screen starts reaches the plain terminal, and on every way out (Quit, Ctrl-C, SIGTERM,
// SIGHUP, a crash, any other signal that ends it) the terminal gets back its modes, leaves
// full-screen mode, and gets the /H end sequence when the start sequence went out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <string>
#include <vector>

#include "support/pseudo_terminal.hpp"
#include "support/session.hpp"
#include "program/viewrun/terminal_mode.hpp"

namespace {

using testing_support::PseudoTerminal;

// Both sequences come from the program's own constants, so the tests check when and how often they
// go out, not which bytes they hold.
const std::string HP_START(viewrun::TERMINAL_START_SEQUENCE);
const std::string HP_END(viewrun::TERMINAL_END_SEQUENCE);
// xterm's alternate screen, where full-screen mode lives.
const std::string ENTER_SCREEN = "\x1b[?1049h";
const std::string LEAVE_SCREEN = "\x1b[?1049l";

// TERM has to be an xterm entry: the tests look for ENTER_SCREEN and LEAVE_SCREEN as literal
// bytes, and another terminal type may switch screens differently.
std::vector<std::string> environment() {
    return {"TERM=xterm-256color", "LANG=C.UTF-8", "HOME=/tmp", "PATH=/usr/bin:/bin"};
}

// The search resumes one byte after each match, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Makes terminal output readable in a failure message: ESC becomes \e, another control byte a
// caret and its letter (0x03 + 64 is 'C', so ^C), and newlines stay. The cast to unsigned keeps
// bytes from 0x80 up, negative where char is signed, out of the control branch.
std::string printable(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        if (c == '\x1b') out += "\\e";
        else if (static_cast<unsigned char>(c) < 0x20 && c != '\n') out += "^" + std::string(1, static_cast<char>(c + 64));
        else out += c;
    }
    // Long output keeps its first and last 1500 bytes, the ends where the terminal is taken over
    // and given back.
    return out.size() > 3000 ? out.substr(0, 1500) + " ... " + out.substr(out.size() - 1500) : out;
}

TEST(TerminalWayOut, OutputBeforeTheScreenReachesThePlainTerminal) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    testing_support::TempTree dir;
    auto process = testing_support::spawn_on_terminal(pty, {DUODIR_BINARY, "--memory", "72"}, environment(),
                                                      dir.root.string());
    int status = process.wait(pty, 5000);
    // A status of -1, a process still running, fails here as well, since its low seven bits are
    // not zero.
    ASSERT_TRUE(WIFEXITED(status)) << printable(pty.output);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(pty.output.find("Sorry, not enough memory to run."), std::string::npos) << printable(pty.output);
    EXPECT_EQ(pty.output.find(ENTER_SCREEN), std::string::npos) << printable(pty.output);
}

struct WayOut {
    const char* name;
    std::string keys;  // typed, or
    int signal;        // sent
};

TEST(TerminalWayOut, EveryWayOutGivesTheTerminalBack) {
    const WayOut ways[] = {
        {"Quit", "q", 0},          {"Ctrl-C", "\x03", 0},   {"SIGTERM", "", SIGTERM},
        {"SIGHUP", "", SIGHUP},    {"crash", "", SIGSEGV},  {"SIGUSR1, any other that ends it", "", SIGUSR1},
        {"SIGALRM", "", SIGALRM},  {"SIGPWR", "", SIGPWR},  {"a real-time signal", "", SIGRTMIN + 1},
    };
    for (const WayOut& way : ways) {
        SCOPED_TRACE(way.name);
        PseudoTerminal pty;
        ASSERT_TRUE(pty.ok());
        // The modes are read before the program is spawned, as the baseline for the comparison at
        // the end.
        termios before{};
        ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
        testing_support::TempTree dir;
        auto process = testing_support::spawn_on_terminal(pty, {DUODIR_BINARY, "/H"}, environment(),
                                                          dir.root.string());
        // Waiting for the version text makes sure the screen is up; a key or signal sent sooner
        // could end the program before it had changed anything to restore.
        ASSERT_TRUE(pty.read_until("vs 4.05", 5000)) << printable(pty.output);
        // Signal 0 marks the cases that type keys. Ctrl-C is among them: it goes in as byte 3 and
        // must end in a normal exit with status 0, not in death by SIGINT.
        if (way.signal) kill(process.pid, way.signal);
        else pty.type(way.keys);
        int status = process.wait(pty, 5000);
        ASSERT_NE(status, -1) << "still running: " << printable(pty.output);
        if (way.signal) {
            // The process must die of the very signal it was sent; a handler that restored the
            // terminal and then called exit would fail here.
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), way.signal);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }

        const std::string& out = pty.output;
        size_t start = out.find(HP_START), enter = out.find(ENTER_SCREEN);
        size_t end = out.find(HP_END), leave = out.rfind(LEAVE_SCREEN);
        ASSERT_NE(start, std::string::npos) << printable(out);
        EXPECT_LT(start, enter) << "the start sequence goes out on the plain terminal";
        ASSERT_NE(end, std::string::npos) << printable(out);
        // Exactly once: two cleanup paths both running on one way out would show as a count of 2.
        EXPECT_EQ(count(out, HP_END), 1u) << printable(out);
        ASSERT_NE(leave, std::string::npos) << printable(out);
        EXPECT_LT(end, leave) << printable(out);

        termios after{};
        ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
    }
}

}  // namespace
