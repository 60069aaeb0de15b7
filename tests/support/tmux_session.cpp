/*
 * Runs a shell in a tmux server of its own and lets a test type into its pane, read the screen and
 * wait for programs there. The constructor starts the server on a private socket, then attaches
 * one control-mode client, through which run sends each later command and reads its reply. The
 * other methods build on run, and the waits add what /proc and the pane's terminal say about who
 * reads the keys. Losing the client makes further commands return nothing, and the destructor then
 * stops the server with a separate tmux command.
 */
#include "support/tmux_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

#include "support/process_state.hpp"

namespace testing_support {

namespace {

// How long tmux has to answer one command before the session counts as broken.
constexpr int REPLY_PATIENCE_MS = 30000;

std::vector<char*> c_strings(const std::vector<std::string>& words) {
    std::vector<char*> out;
    // The pointers lead into words, which must outlive the result and stay unchanged.
    for (const std::string& w : words) out.push_back(const_cast<char*>(w.c_str()));
    // execve finds the end of its lists by this null pointer.
    out.push_back(nullptr);
    return out;
}

// Runs a program with the arguments given (no shell), returns what it wrote on standard output.
std::string run_program(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    int out[2];
    // Both ends close at the exec, but the copy that dup2 makes as standard output does not carry
    // the flag and stays open.
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    // Built before the fork, so that the child allocates nothing and only makes system calls.
    std::vector<char*> argv = c_strings(args), envp = c_strings(environment);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    // Ends when the last writer has closed the pipe. The parent's own write end had to be closed
    // first, or this would wait for good.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    // After a failed fork pid is -1, which waitpid would take to mean any child of the test.
    if (pid > 0) ::waitpid(pid, &status, 0);
    return text;
}

// tmux itself runs in a UTF-8 locale, so panes keep their characters whole.
const std::vector<std::string>& tmux_environment() {
    static const std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=/tmp",
                                                         "LANG=C.UTF-8", "TERM=xterm-256color"};
    return environment;
}

// Inside single quotes the shell takes everything as it is except the quote itself, so that one
// closes the quotes, comes escaped and opens them again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A word for tmux's command parser, taken as it is: in single quotes, with a quote and the
// control characters (the line end among them) as octal escapes between quoted parts.
std::string tmux_quote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        auto byte = static_cast<unsigned char>(c);
        if (byte == '\'' || byte < 0x20 || byte == 0x7F) {
            char escape[8];
            // A quote becomes '\047' and a line end '\012', six characters and the final NUL,
            // which fit in the buffer. A bare line end would finish the command early.
            std::snprintf(escape, sizeof escape, "'\\%03o'", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::vector<std::string> fields(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// Waits until the process has ended (reaped or not: the server is not this process's child),
// for at most timeout_ms; whether it has.
bool gone(pid_t pid, int timeout_ms) {
    return wait_until([pid] { return ended(pid); }, timeout_ms);
}

}  // namespace

bool TmuxSession::available() { return ::access(TMUX_BINARY, X_OK) == 0; }

TmuxSession::TmuxSession(int cols, int rows, const std::vector<std::string>& environment) {
    if (!available()) return;
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "duodir-tmux-XXXXXX").string();
    // Linux allows a socket path about 108 bytes: 80 and the 7 of "/socket" stay well below that.
    if (pattern.size() > 80) pattern = "/tmp/duodir-tmux-XXXXXX";  // a socket's path is short
    // Returning before directory_ is set tells the destructor that there is nothing to undo.
    if (!::mkdtemp(pattern.data())) return;
    directory_ = pattern;
    socket = directory_ + "/socket";
    // The exec and env replace the process in turn, so the pane's own process ends up as /bin/sh,
    // with just the variables given and PS1.
    std::string command = "exec env -i";
    for (const std::string& e : environment) command += " " + shell_quote(e);
    command += " " + shell_quote("PS1=READY$ ") + " /bin/sh";
    run_program({TMUX_BINARY, "-u", "-S", socket, "-f", "/dev/null", "new-session", "-d", "-x", std::to_string(cols),
                 "-y", std::to_string(rows), command},
                tmux_environment());
    // The server must be running before the client can attach, and the client must be attached
    // before run can be used.
    start_control_client();
    std::vector<std::string> pid = run({"display-message", "-p", "#{pid}"});
    if (!pid.empty()) server_ = static_cast<pid_t>(std::atol(pid[0].c_str()));
    // The prompt set through PS1 shows that the shell is up and ready for a command.
    started_ = server_ > 0 && wait_for_text("READY$");
}

void TmuxSession::start_control_client() {
    int ends[2];
    // One socket serves as both input and output of the client, and being a socket it lets run
    // send without raising SIGPIPE.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    // Without the pane's output, which would come as notifications between the replies; asked
    // for as it attaches (set later, tmux 3.3 may hold the next reply behind output it had
    // queued already, for good).
    std::vector<std::string> args = {TMUX_BINARY, "-u", "-S", socket, "-f", "/dev/null", "-C",
                                     "attach-session", "-f", "no-output", "-t", "0"};
    std::vector<char*> argv = c_strings(args), envp = c_strings(tmux_environment());
    client_ = ::fork();
    if (client_ == 0) {
        ::dup2(ends[1], 0);
        ::dup2(ends[1], 1);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    control_ = ends[0];
    // With control_ back at -1, run returns at once instead of waiting for a client that was never
    // started.
    if (client_ < 0) {
        ::close(control_);
        control_ = -1;
        return;
    }
}

TmuxSession::~TmuxSession() {
    if (directory_.empty()) return;
    if (control_ >= 0) {
        // The server sends its last lines (%exit) before it ends, and ends only once they are
        // read: the client is read to its end.
        run({"kill-server"});
        char buffer[4096];
        // Each try takes one buffer, and only a read that gives no bytes, at the end or on an
        // error, finishes the wait.
        wait_until([this, &buffer] {
            pollfd p{control_, POLLIN, 0};
            return ::poll(&p, 1, 0) > 0 && ::read(control_, buffer, sizeof buffer) <= 0;
        }, 5000);
        ::close(control_);
    } else {
        run_program({TMUX_BINARY, "-S", socket, "kill-server"}, tmux_environment());
    }
    if (client_ > 0) {
        // waitpid gives 0 while the client still runs. Anything else, an error included, means
        // there is nothing left to wait for.
        if (!wait_until([this] { return ::waitpid(client_, nullptr, WNOHANG) != 0; }, 5000)) {
            ::kill(client_, SIGKILL);
            ::waitpid(client_, nullptr, 0);
        }
    }
    if (server_ > 0 && !gone(server_, 5000)) {
        ::kill(server_, SIGKILL);
        gone(server_, 5000);
    }
    std::error_code ec;
    // The error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(directory_, ec);
}

// Sends one command line and returns the lines of its reply. An %error reply, a lost client and a
// command that prints nothing all give an empty list, so a caller cannot tell them apart here.
std::vector<std::string> TmuxSession::run(const std::vector<std::string>& args) const {
    if (control_ < 0) return {};
    std::string line;
    for (const std::string& a : args) line += (line.empty() ? "" : " ") + tmux_quote(a);
    line += "\n";
    // send may take only part of a long line, so the rest follows in further rounds.
    for (size_t sent = 0; sent < line.size();) {
        ssize_t n = ::send(control_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n <= 0 && errno != EINTR) {
            lose_control_client();
            return {};
        }
        if (n > 0) sent += static_cast<size_t>(n);
    }
    // The reply is the block between %begin and %end (or %error) whose flags say it answers
    // this client's command; notifications and the block of the attach itself come outside.
    std::vector<std::string> body;
    std::vector<std::string> guard;  // time, number and flags of the open block
    // One deadline covers the whole reply: lines that trickle in do not extend it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(REPLY_PATIENCE_MS);
    for (;;) {
        size_t end = pending_.find('\n');
        if (end == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{control_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                std::fprintf(stderr, "tmux did not answer %s", line.c_str());
                lose_control_client();
                return {};
            }
            char buffer[8192];
            ssize_t n = ::read(control_, buffer, sizeof buffer);
            if (n <= 0) {
                std::fprintf(stderr, "the tmux client ended before it answered %s", line.c_str());
                lose_control_client();
                return {};
            }
            // A read may end in the middle of a line or bring several. What is not used yet stays
            // in pending_, also for the next call.
            pending_.append(buffer, static_cast<size_t>(n));
            continue;
        }
        std::string text = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (guard.empty()) {
            std::vector<std::string> f = fields(text);
            // "%begin 1700000000 42 1" opens the block and leaves 1700000000, 42 and 1 in guard.
            // The same line with a last field of 0 is passed over.
            if (f.size() == 4 && f[0] == "%begin" && f[3] == "1") guard.assign(f.begin() + 1, f.end());
            continue;
        }
        std::vector<std::string> f = fields(text);
        // All three values must match those of the opening line, so screen text that merely looks
        // like an %end line stays part of the body.
        if (f.size() == 4 && (f[0] == "%end" || f[0] == "%error") && std::vector<std::string>(f.begin() + 1, f.end()) == guard)
            return f[0] == "%end" ? body : std::vector<std::string>{};
        body.push_back(text);
    }
}

void TmuxSession::lose_control_client() const {
    ::close(control_);
    // After this each run returns at once, where waiting would cost the full patience every time.
    // The text left over goes too, since it belongs to a broken exchange.
    control_ = -1;
    pending_.clear();
}

void TmuxSession::send_keys(const std::vector<std::string>& keys) const {
    std::vector<std::string> args = {"send-keys", "-t", "0"};
    args.insert(args.end(), keys.begin(), keys.end());
    run(args);
}

void TmuxSession::type_line(const std::string& text) const {
    // With -l the text is typed letter by letter, so a line reading "Enter" is not taken for the
    // key. The real key needs a command of its own.
    run({"send-keys", "-t", "0", "-l", text});
    run({"send-keys", "-t", "0", "Enter"});
}

void TmuxSession::resize(int cols, int rows) const {
    run({"resize-window", "-t", "0", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

void TmuxSession::pipe_output_to(const std::string& path) const {
    // The path is quoted twice: here for the shell that runs cat, and in run for tmux's own
    // parser.
    run({"pipe-pane", "-o", "-t", "0", "cat >> " + shell_quote(path)});
}

std::string TmuxSession::pane_tty() const { return display("#{pane_tty}"); }

pid_t TmuxSession::pane_pid() const {
    // The shell stays the same for the whole session, so its pid is asked for once. A failed
    // answer converts to 0 and is asked for again next time.
    if (shell_ <= 0) shell_ = static_cast<pid_t>(std::atol(display("#{pane_pid}").c_str()));
    return shell_;
}

std::string TmuxSession::display(const std::string& format) const {
    std::vector<std::string> lines = run({"display-message", "-p", "-t", "0", format});
    return lines.empty() ? std::string() : lines[0];
}

std::vector<std::string> TmuxSession::capture(bool escapes) const {
    std::vector<std::string> args = {"capture-pane", "-p", "-t", "0"};
    if (escapes) args.push_back("-e");
    return run(args);
}

bool TmuxSession::wait_for_text(const std::string& text, int timeout_ms) const {
    // The rows that wait_for hands back are searched once more, because they may lack the text
    // when the time ran out.
    return contains(wait_for([&text](const std::vector<std::string>& rows) { return contains(rows, text); },
                             timeout_ms),
                    text);
}

bool TmuxSession::foreground_waits() const {
    pid_t shell = pane_pid();
    std::optional<ProcessStat> stat = shell > 0 ? process_stat(shell) : std::nullopt;
    // Without a shell or a foreground group there is nobody to wait for, which counts as waiting.
    return !stat || stat->tpgid <= 0 || group_waits(stat->tpgid);
}

bool TmuxSession::wait_for_keys_read(int timeout_ms) const {
    // tmux writes the keys to the pane once it is back in its loop: by the reply to the next
    // command they are in the terminal's input.
    display("#{pane_pid}");
    display("#{pane_pid}");
    // O_NOCTTY keeps the pane's terminal from becoming the test's controlling terminal.
    int tty = ::open(pane_tty().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (tty < 0) return false;
    bool read = wait_until(
        [&] {
            int unread = 0;
            // Both conditions are needed: a program that has emptied the input may still be busy
            // acting on the last key.
            return ::ioctl(tty, FIONREAD, &unread) == 0 && unread == 0 && foreground_waits();
        },
        timeout_ms);
    ::close(tty);
    return read;
}

bool TmuxSession::wait_for_shell(int timeout_ms) const {
    pid_t shell = pane_pid();
    return shell > 0 && wait_until(
                            [&] {
                                std::optional<ProcessStat> stat = process_stat(shell);
                                // The shell has the terminal back when its own group is in the
                                // foreground, and it is at rest once that group waits.
                                return stat && stat->tpgid == stat->pgrp && group_waits(stat->pgrp);
                            },
                            timeout_ms);
}

bool TmuxSession::wait_for_foreground(const std::string& name, int timeout_ms) const {
    pid_t shell = pane_pid();
    return shell > 0 && wait_until(
                            [&] {
                                std::optional<ProcessStat> stat = process_stat(shell);
                                // While the shell's own group is in front, no command has taken
                                // the terminal yet.
                                if (!stat || stat->tpgid <= 0 || stat->tpgid == stat->pgrp) return false;
                                // The group's number is its leader's pid, so the leader's name is
                                // compared. The kernel cuts that name to 15 characters, and a
                                // longer name never matches.
                                return command_name(stat->tpgid) == name && group_waits(stat->tpgid);
                            },
                            timeout_ms);
}

bool TmuxSession::pane_raw() const {
    int tty = ::open(pane_tty().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (tty < 0) return false;
    termios modes{};
    // Raw means here only that line-by-line input is off; echo and the other modes are not looked
    // at.
    bool raw = ::tcgetattr(tty, &modes) == 0 && !(modes.c_lflag & ICANON);
    ::close(tty);
    return raw;
}

std::string joined(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) text += row + "\n";
    return text;
}

// Each row is searched by itself, so text that wraps from one row to the next is not found.
bool contains(const std::vector<std::string>& rows, const std::string& text) {
    for (const std::string& row : rows)
        if (row.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace testing_support
