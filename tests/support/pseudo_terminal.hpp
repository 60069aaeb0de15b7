// A pseudo-terminal for tests: the test holds the master side, and ncurses or a program under
// test runs on the slave side as on a real terminal.
#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct PseudoTerminal {
    PseudoTerminal(int rows = 25, int cols = 80);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool ok() const { return master >= 0 && slave >= 0; }
    // Bytes typed at the terminal.
    void type(std::string_view bytes) const;
    // What the slave side wrote, waiting up to timeout_ms for the first byte and then taking
    // whatever follows without a pause; appended to output.
    void read_output(int timeout_ms);
    // Reads until output holds text, for at most timeout_ms; whether it came.
    bool read_until(std::string_view text, int timeout_ms);

    int master = -1;
    int slave = -1;
    std::string output;
};

// A program started on the slave side of pty as its controlling terminal, in directory cwd and
// with exactly the environment given.
struct PtyProcess {
    pid_t pid = -1;
    PtyProcess() = default;
    PtyProcess(PtyProcess&& other) noexcept : pid(other.pid) { other.pid = -1; }
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;
    ~PtyProcess();  // a process still running is killed
    // Waits up to timeout_ms for the end, reading the terminal meanwhile; the wait status, or
    // -1 when it did not end (it is then killed).
    int wait(PseudoTerminal& pty, int timeout_ms);
};

PtyProcess spawn_on_terminal(PseudoTerminal& pty, const std::vector<std::string>& argv,
                             const std::vector<std::string>& environment, const std::string& cwd);

}  // namespace testing_support
