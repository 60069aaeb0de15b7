#include "machine/console/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "machine/console/child_groups.hpp"
#include "machine/console/write_signals.hpp"

namespace machine {

namespace {

// What this process ignores while a child has the terminal: the keyboard's signals, and
// SIGTTOU, so that taking the terminal back from the background is allowed.
constexpr std::array<int, 3> HANDOVER_SIGNALS = {SIGINT, SIGQUIT, SIGTTOU};

using SavedActions = std::array<struct sigaction, HANDOVER_SIGNALS.size()>;

void ignore_handover_signals(SavedActions& saved) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (size_t i = 0; i < HANDOVER_SIGNALS.size(); ++i) sigaction(HANDOVER_SIGNALS[i], &ignore, &saved[i]);
}

void restore_handover_signals(const SavedActions& saved) {
    for (size_t i = 0; i < HANDOVER_SIGNALS.size(); ++i) sigaction(HANDOVER_SIGNALS[i], &saved[i], nullptr);
}

void write_line(int fd, const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t n = ::write(fd, text, left);
        if (n <= 0) break;
        text += n;
        left -= static_cast<size_t>(n);
    }
    (void)!::write(fd, "\n", 1);
}

// In the child after fork: only calls that are safe there, everything prepared beforehand.
[[noreturn]] void become_child(const ChildProgram& child, const ChildSetup& setup, char* const* argv,
                               int report_fd, const SavedActions* saved) {
    if (setup.terminal_fd >= 0) {
        ::setpgid(0, 0);
        ::tcsetpgrp(setup.terminal_fd, ::getpgrp());
    }
    if (saved) {
        // What the parent caught, the child gets in its default course; what was ignored
        // before the hand-over (nohup) stays ignored.
        struct sigaction course {};
        sigemptyset(&course.sa_mask);
        for (size_t i = 0; i < HANDOVER_SIGNALS.size(); ++i) {
            course.sa_handler = (*saved)[i].sa_handler == SIG_IGN ? SIG_IGN : SIG_DFL;
            sigaction(HANDOVER_SIGNALS[i], &course, nullptr);
        }
    }
    write_signals::restore_for_child();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (setup.null_input) {
        int fd = ::open("/dev/null", O_RDONLY);
        if (fd > 0) {
            ::dup2(fd, STDIN_FILENO);
            ::close(fd);
        }
    }
    if (!argv[0]) {
        write_line(STDERR_FILENO, child.refusal.c_str());
        ::_exit(1);
    }
    if (child.directory && ::fchdir(child.directory.fd) != 0) {
        write_line(STDERR_FILENO, INVALID_DIRECTORY);
        ::_exit(1);
    }
    ::execv(argv[0], argv);
    int error = errno;
    if (child.interpreted) {
        write_line(STDERR_FILENO, BAD_COMMAND);
        ::_exit(1);
    }
    (void)!::write(report_fd, &error, sizeof error);
    ::_exit(127);
}

// Held groups get the terminal back if this process is in the foreground now, with stops and
// continuations waiting meanwhile (their handlers change the same record).
void resume_held_groups() {
    sigset_t both, before;
    sigemptyset(&both);
    sigaddset(&both, SIGTSTP);
    sigaddset(&both, SIGCONT);
    sigprocmask(SIG_BLOCK, &both, &before);
    child_groups::resume_if_foreground();
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Waits for the child's end. A child stopped from the keyboard is set going again: there is
// no job control to hand it to. One stopped while this process is stopped or in the background
// (it was stopped with it) is left to the continuation in the foreground; while it is held so,
// the foreground is looked for every so often, since a shell's fg of a job that runs (after bg)
// gives it the terminal without a continuation.
int wait_for(pid_t pid, const ChildSetup& setup) {
    constexpr timespec HELD_POLL{0, 100'000'000};
    bool terminal = setup.terminal_fd >= 0;
    int status = 0;
    for (;;) {
        bool held = terminal && child_groups::held();
        pid_t done = ::waitpid(pid, &status, (terminal ? WUNTRACED : 0) | (held ? WNOHANG : 0));
        if (done == 0) {
            resume_held_groups();
            if (child_groups::held()) ::nanosleep(&HELD_POLL, nullptr);
            continue;
        }
        if (done < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (!WIFSTOPPED(status)) return status;
        pid_t terminal_group = ::tcgetpgrp(setup.terminal_fd);
        if (terminal_group > 0 && terminal_group != pid && terminal_group != ::getpgrp()) continue;
        ::tcsetpgrp(setup.terminal_fd, pid);
        ::kill(-pid, SIGCONT);
    }
}

}  // namespace

ChildResult run_child_process(const ChildProgram& child, const ChildSetup& setup) {
    if (child.argv.empty() && child.refusal.empty()) return {};
    std::vector<char*> argv;
    for (const std::string& word : child.argv) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return {errno, 0};
    bool foreground = setup.terminal_fd >= 0;
    SavedActions saved{};
    pid_t previous_group = -1;  // the terminal's foreground group, given back after
    if (foreground) {
        ignore_handover_signals(saved);
        previous_group = ::tcgetpgrp(setup.terminal_fd);
    }

    pid_t pid = ::fork();
    if (pid == 0) become_child(child, setup, argv.data(), report[1], foreground ? &saved : nullptr);
    ChildResult result;
    if (pid < 0) result.start_error = errno;
    ::close(report[1]);
    if (pid > 0) {
        if (foreground) {
            ::setpgid(pid, pid);
            ::tcsetpgrp(setup.terminal_fd, pid);
            child_groups::set_child_group(pid);
        } else {
            child_groups::set_lone_child(pid);
        }
        int error = 0;
        ssize_t n;
        while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        if (n == static_cast<ssize_t>(sizeof error)) result.start_error = error;
        result.wait_status = wait_for(pid, setup);
        if (foreground) child_groups::set_child_group(0);
        else child_groups::set_lone_child(0);
        if (foreground) ::tcsetpgrp(setup.terminal_fd, previous_group > 0 ? previous_group : ::getpgrp());
    }
    ::close(report[0]);
    if (foreground) restore_handover_signals(saved);
    return result;
}

}  // namespace machine
