// Terminal tests: a private tmux server (its own socket in a temporary directory, no
// configuration) with one pane that runs a plain shell, driven with send-keys and read with
// capture-pane, both through one tmux client in control mode for the whole session.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/wait_until.hpp"

namespace testing_support {

constexpr const char* TMUX_BINARY = "/usr/bin/tmux";

struct TmuxSession {
    // A pane of cols x rows running sh with exactly the environment given (plus PS1, so the
    // prompt reads "READY$ ").
    TmuxSession(int cols, int rows, const std::vector<std::string>& environment);
    // Ends the server and everything in the pane, and removes the socket's directory.
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    static bool available();
    bool ok() const { return started_; }

    // Keys by tmux's names ("Enter", "C-c", "F1", "q"), or with "-l" first as text, with "-H"
    // first as bytes in hex.
    void send_keys(const std::vector<std::string>& keys) const;
    // Text typed literally, then Enter.
    void type_line(const std::string& text) const;
    void resize(int cols, int rows) const;
    // From now on, every byte the pane's programs write is appended to the file at path.
    void pipe_output_to(const std::string& path) const;
    // The pane's terminal device, to write to it behind the program's back or read its modes.
    std::string pane_tty() const;
    // The pid of the pane's shell (the program the pane started).
    pid_t pane_pid() const;
    // A tmux format expanded for the pane ("#{cursor_flag}", "#{alternate_on}"), one line.
    std::string display(const std::string& format) const;
    // The pane's rows as text (UTF-8); with escapes, with the colour sequences too.
    std::vector<std::string> capture(bool escapes = false) const;
    // Captures until the pane satisfies done, for at most timeout_ms; the capture done judged
    // last (the one that satisfied it, unless the time ran out).
    template <typename Done>
    std::vector<std::string> wait_for(Done done, int timeout_ms = PATIENCE_MS, bool escapes = false) const;
    // Captures until the pane satisfies done and is at rest: the pane's foreground job waits
    // (for a key, a child, or stopped) and two captures after that are the same. The last
    // capture, as wait_for.
    template <typename Done>
    std::vector<std::string> wait_for_settled(Done done, int timeout_ms = PATIENCE_MS, bool escapes = false) const;
    // Captures until some row contains text.
    bool wait_for_text(const std::string& text, int timeout_ms = PATIENCE_MS) const;
    // Whether the pane's foreground job waits (see wait_for_settled).
    bool foreground_waits() const;
    // Waits until the pane's program has read every key sent before and waits again, so that
    // what the keys do is done: for checks that keys change nothing. Whether it came.
    bool wait_for_keys_read(int timeout_ms = PATIENCE_MS) const;
    // Waits until the pane's shell has the terminal and waits for a line (the program it ran
    // has ended or stopped), so that what is typed next reaches the shell. Whether it came.
    bool wait_for_shell(int timeout_ms = PATIENCE_MS) const;
    // Waits until the pane's foreground job is one the pane's shell started (or one of theirs),
    // led by a program of this name ("sh"), and waits for input: a shell started from the
    // program, at its prompt. Whether it came.
    bool wait_for_foreground(const std::string& name, int timeout_ms = PATIENCE_MS) const;
    // The pane's terminal is in raw mode (no line editing), as a full-screen program sets it.
    bool pane_raw() const;

    // The server's socket, inside a temporary directory of its own.
    std::string socket;

private:
    // One command through the control client; the lines it printed.
    std::vector<std::string> run(const std::vector<std::string>& args) const;
    void start_control_client();
    std::string directory_;
    pid_t server_ = -1;
    pid_t client_ = -1;
    // A reply that never came leaves the next ones unmatched: the client is given up, and the
    // server ended without it.
    void lose_control_client() const;
    mutable int control_ = -1;     // the control client's standard input and output
    mutable std::string pending_;  // what the client wrote after the last reply
    mutable pid_t shell_ = -1;
    bool started_ = false;
};

// The whole capture joined with line ends, for messages.
std::string joined(const std::vector<std::string>& rows);
bool contains(const std::vector<std::string>& rows, const std::string& text);

template <typename Done>
std::vector<std::string> TmuxSession::wait_for(Done done, int timeout_ms, bool escapes) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        std::vector<std::string> rows = capture(escapes);
        if (done(rows) || std::chrono::steady_clock::now() >= deadline) return rows;
        std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
    }
}

template <typename Done>
std::vector<std::string> TmuxSession::wait_for_settled(Done done, int timeout_ms, bool escapes) const {
    // A job that waits has written all it will until its next input, but tmux may show the
    // last of it only at the second capture after the look: two captures after it must agree.
    // The look (a walk through /proc) comes only once the pane shows done.
    bool looked = false, have_first = false;
    std::vector<std::string> first;
    return wait_for(
        [&](const std::vector<std::string>& rows) {
            if (!done(rows)) {
                looked = have_first = false;
                return false;
            }
            if (looked && have_first && rows == first) return true;
            if (looked && !have_first) {
                first = rows;
                have_first = true;
                return false;
            }
            looked = foreground_waits();
            have_first = false;
            return false;
        },
        timeout_ms, escapes);
}

}  // namespace testing_support
