#include "support/tmux_session.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <thread>

namespace testing_support {

namespace {

std::atomic<int> next_session{0};

// Runs a program with the arguments given (no shell), returns what it wrote on standard output.
std::string run_program(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    int out[2];
    if (::pipe(out) != 0) return {};
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    return text;
}

// tmux itself runs in a UTF-8 locale, so panes keep their characters whole.
const std::vector<std::string>& tmux_environment() {
    static const std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=/tmp",
                                                         "LANG=C.UTF-8", "TERM=xterm-256color"};
    return environment;
}

std::string shell_quote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool TmuxSession::available() { return ::access(TMUX_BINARY, X_OK) == 0; }

TmuxSession::TmuxSession(int cols, int rows, const std::vector<std::string>& environment) {
    socket = "duodir-test-" + std::to_string(::getpid()) + "-" + std::to_string(next_session++);
    if (!available()) return;
    std::string command = "exec env -i";
    for (const std::string& e : environment) command += " " + shell_quote(e);
    command += " " + shell_quote("PS1=READY$ ") + " /bin/sh";
    run({"new-session", "-d", "-x", std::to_string(cols), "-y", std::to_string(rows), command});
    started_ = wait_for_text("READY$");
}

TmuxSession::~TmuxSession() {
    if (available()) run({"kill-server"});
}

std::string TmuxSession::run(const std::vector<std::string>& args) const {
    std::vector<std::string> full = {TMUX_BINARY, "-u", "-L", socket, "-f", "/dev/null"};
    full.insert(full.end(), args.begin(), args.end());
    return run_program(full, tmux_environment());
}

void TmuxSession::send_keys(const std::vector<std::string>& keys) const {
    std::vector<std::string> args = {"send-keys", "-t", "0"};
    args.insert(args.end(), keys.begin(), keys.end());
    run(args);
}

void TmuxSession::type_line(const std::string& text) const {
    run({"send-keys", "-t", "0", "-l", text});
    run({"send-keys", "-t", "0", "Enter"});
}

void TmuxSession::resize(int cols, int rows) const {
    run({"resize-window", "-t", "0", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

void TmuxSession::pipe_output_to(const std::string& path) const {
    run({"pipe-pane", "-o", "-t", "0", "cat >> " + shell_quote(path)});
}

std::string TmuxSession::pane_tty() const { return display("#{pane_tty}"); }

std::string TmuxSession::display(const std::string& format) const {
    std::string text = run({"display-message", "-p", "-t", "0", format});
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::vector<std::string> TmuxSession::capture(bool escapes) const {
    std::vector<std::string> args = {"capture-pane", "-p", "-t", "0"};
    if (escapes) args.push_back("-e");
    std::istringstream in(run(args));
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
}

bool TmuxSession::wait_for_text(const std::string& text, int timeout_ms) const {
    return contains(wait_for([&text](const std::vector<std::string>& rows) { return contains(rows, text); },
                             timeout_ms),
                    text);
}

std::string joined(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) text += row + "\n";
    return text;
}

bool contains(const std::vector<std::string>& rows, const std::string& text) {
    for (const std::string& row : rows)
        if (row.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace testing_support
