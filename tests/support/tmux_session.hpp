// Terminal tests: a private tmux server (its own socket, no configuration) with one pane that
// runs a plain shell, driven with send-keys and read with capture-pane.
#pragma once
#include <string>
#include <vector>

namespace testing_support {

constexpr const char* TMUX_BINARY = "/usr/bin/tmux";

struct TmuxSession {
    // A pane of cols x rows running sh with exactly the environment given (plus PS1, so the
    // prompt reads "READY$ ").
    TmuxSession(int cols, int rows, const std::vector<std::string>& environment);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    static bool available();
    bool ok() const { return started_; }

    // Keys by tmux's names ("Enter", "C-c", "F1", "q").
    void send_keys(const std::vector<std::string>& keys) const;
    // Text typed literally, then Enter.
    void type_line(const std::string& text) const;
    void resize(int cols, int rows) const;
    // From now on, every byte the pane's programs write is appended to the file at path.
    void pipe_output_to(const std::string& path) const;
    // The pane's terminal device, to write to it behind the program's back.
    std::string pane_tty() const;
    // A tmux format expanded for the pane ("#{cursor_flag}", "#{alternate_on}"), one line.
    std::string display(const std::string& format) const;
    // The pane's rows as text (UTF-8); with escapes, with the colour sequences too.
    std::vector<std::string> capture(bool escapes = false) const;
    // Captures until the pane satisfies done, for at most timeout_ms; the last capture.
    template <typename Done>
    std::vector<std::string> wait_for(Done done, int timeout_ms = 5000, bool escapes = false) const;
    // Captures until some row contains text.
    bool wait_for_text(const std::string& text, int timeout_ms = 5000) const;

    std::string socket;

private:
    std::string run(const std::vector<std::string>& args) const;
    bool started_ = false;
};

// The whole capture joined with line ends, for messages.
std::string joined(const std::vector<std::string>& rows);
bool contains(const std::vector<std::string>& rows, const std::string& text);
void pause_ms(int ms);

template <typename Done>
std::vector<std::string> TmuxSession::wait_for(Done done, int timeout_ms, bool escapes) const {
    std::vector<std::string> rows;
    for (int waited = 0;; waited += 50) {
        rows = capture(escapes);
        if (done(rows) || waited >= timeout_ms) return rows;
        pause_ms(50);
    }
}

}  // namespace testing_support
