/*
 * Gives a test both ends of a pseudo-terminal and runs programs on the slave end. Output gathers
 * in PseudoTerminal::output, which is appended to and never cleared here, so searches also see
 * earlier text. spawn_on_terminal starts the child, and PtyProcess::wait reaps it while still
 * draining the terminal.
 */
#include "support/pseudo_terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll would take a negative timeout as waiting for ever.
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

// Any failure returns early with slave still -1, so ok() reports it. The slave can be opened only
// after grantpt and unlockpt, and O_NOCTTY keeps the test process from taking it as its own
// controlling terminal.
PseudoTerminal::PseudoTerminal(int rows, int cols) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    const char* name = ::ptsname(master);
    if (name == nullptr) return;
    slave = ::open(name, O_RDWR | O_NOCTTY);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    ::ioctl(master, TIOCSWINSZ, &size);
}

PseudoTerminal::~PseudoTerminal() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
}

void PseudoTerminal::type(std::string_view bytes) const {
    while (!bytes.empty()) {
        ssize_t n = ::write(master, bytes.data(), bytes.size());
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void PseudoTerminal::read_output(int timeout_ms) {
    int wait = timeout_ms;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, wait) <= 0 || !(p.revents & POLLIN)) return;
        char buffer[4096];
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) return;
        output.append(buffer, static_cast<size_t>(n));
        // Only the first poll waits; later ones take what is already there.
        wait = 0;
    }
}

bool PseudoTerminal::read_until(std::string_view text, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // Text already in output succeeds at once, even with a timeout of 0. Reads are cut into slices
    // of at most 50 ms so the search is repeated as output arrives.
    while (output.find(text) == std::string::npos) {
        int left = remaining_ms(deadline);
        if (left == 0) return false;
        size_t before = output.size();
        read_output(left > 50 ? 50 : left);
        if (output.size() == before && remaining_ms(deadline) == 0) return false;
    }
    return true;
}

PtyProcess spawn_on_terminal(PseudoTerminal& pty, const std::vector<std::string>& argv,
                             const std::vector<std::string>& environment, const std::string& cwd) {
    // argv[0] must be a path, as execve does not search PATH. The child first becomes a session
    // leader, since only such a process can take the slave as its controlling terminal.
    std::vector<char*> args, env;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    PtyProcess process;
    process.pid = ::fork();
    if (process.pid == 0) {
        ::setsid();
        ::ioctl(pty.slave, TIOCSCTTY, 0);
        ::dup2(pty.slave, 0);
        ::dup2(pty.slave, 1);
        ::dup2(pty.slave, 2);
        ::close(pty.master);
        // A slave numbered 0 to 2 is itself a standard stream and must stay open.
        if (pty.slave > 2) ::close(pty.slave);
        rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        // Ignored signals stay ignored across execve, so the defaults are restored here.
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(s, SIG_DFL);
        // Status 126 means cwd could not be entered, 127 that the program could not be started.
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    return process;
}

PtyProcess::~PtyProcess() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

int PtyProcess::wait(PseudoTerminal& pty, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            pty.read_output(0);
            // Clearing pid after reaping keeps the destructor from killing an unrelated process
            // that got the same number.
            pid = -1;
            return status;
        }
        if (remaining_ms(deadline) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            pid = -1;
            return -1;
        }
        // Reading while waiting matters: a program that fills the terminal's buffer would block
        // and never end.
        pty.read_output(20);
    }
}

}  // namespace testing_support
