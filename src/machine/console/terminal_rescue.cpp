#include "machine/console/terminal_rescue.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "machine/console/child_groups.hpp"
#include "machine/unfinished_files.hpp"

namespace machine::terminal_rescue {

namespace {

// Every signal whose default ends the process, but SIGKILL and the two the machine ignores
// (SIGPIPE, SIGXFSZ: see write_signals); the real-time ones besides (SIGRTMIN to SIGRTMAX,
// known only when the program runs).
constexpr std::array<int, 20> SIGNALS = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGSEGV,   SIGBUS,  SIGFPE,
                                         SIGILL,  SIGABRT, SIGUSR1, SIGUSR2, SIGALRM,   SIGVTALRM, SIGPROF,
                                         SIGXCPU, SIGSYS,  SIGTRAP, SIGIO,   SIGSTKFLT, SIGPWR};

// Calls f with each signal the rescue covers.
template <typename F>
void for_each_fatal_signal(F f) {
    for (int number : SIGNALS) f(number);
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) f(number);
}

// A byte string a signal handler can read: set only while the handler cannot need it
// (length 0 first, then the bytes, then the length).
struct Bytes {
    char data[1024];  // the longest: a title
    volatile sig_atomic_t length = 0;

    void set(std::string_view bytes) {
        length = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        size_t n = std::min(bytes.size(), sizeof data);
        if (n > 0) std::memcpy(data, bytes.data(), n);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        length = static_cast<sig_atomic_t>(n);
    }
};

// The handler's state: the process has one terminal, so this one place is global.
struct State {
    volatile sig_atomic_t installed = 0;
    bool terminal = false;  // installed for a terminal (else only the files being written)
    volatile sig_atomic_t full_screen = 0;
    int output_fd = -1;
    int tty_fd = -1;
    termios modes{};
    Bytes screen_reset;
    Bytes screen_enter;
    Bytes mode_end;
    Bytes title_give_back;  // the terminal's own title back, while ours is up
    Bytes title_again;      // ours up again after a stop
    volatile sig_atomic_t continued = 0;
    volatile sig_atomic_t stopping = 0;         // inside the stop handler, until continued
    volatile sig_atomic_t program_modes_on = 0;  // the program's modes are on the terminal
    termios program_modes{};
    struct sigaction previous[_NSIG];
    struct sigaction previous_stop {}, previous_continue {};
};

State state;

void write_all(int fd, const char* data, sig_atomic_t length) {
    size_t left = static_cast<size_t>(length);
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        left -= static_cast<size_t>(n);
    }
}

// A crash: the program's own state may be what went wrong, so it is not acted on.
bool crash(int number) {
    return number == SIGSEGV || number == SIGBUS || number == SIGFPE || number == SIGILL || number == SIGABRT ||
           number == SIGTRAP || number == SIGSYS;
}

// A signal that comes while a file is being made and recorded is raised again once that is
// done (unfinished_files::EndsDeferred), and is then acted on here.
void on_signal(int number) {
    if (!crash(number) && unfinished_files::end_deferred(number)) return;
    int saved_errno = errno;
    // Run once: from here the signal takes its default course, a second one at once.
    struct sigaction course {};
    course.sa_handler = SIG_DFL;
    sigemptyset(&course.sa_mask);
    sigaction(number, &course, nullptr);
    if (!crash(number)) unfinished_files::remove_from_disk();
    child_groups::hang_up();
    // Stopped meanwhile (the shell has its terminal back) or in the background: the terminal
    // is not the program's to reset.
    bool foreground = state.tty_fd >= 0 && tcgetpgrp(state.tty_fd) == getpgrp();
    if (state.installed && !state.stopping && foreground) {
        write_all(state.output_fd, state.mode_end.data, state.mode_end.length);
        write_all(state.output_fd, state.title_give_back.data, state.title_give_back.length);
        if (state.full_screen)
            write_all(state.output_fd, state.screen_reset.data, state.screen_reset.length);
        tcsetattr(state.tty_fd, TCSADRAIN, &state.modes);
    }
    errno = saved_errno;
    raise(number);
}

// Terminal modes set, again after a signal (a continuation) cut the call short; from the
// background the kernel stops the process first (SIGTTOU) and the call goes on at fg.
void set_modes(const termios& modes) {
    while (tcsetattr(state.tty_fd, TCSADRAIN, &modes) != 0 && errno == EINTR) {
    }
}

// A stop (SIGTSTP from kill or the shell): the terminal goes back to the shell as it was, the
// process stops, and when it is continued the program's modes and full-screen mode come back;
// the console sends the whole screen again at its next update.
void on_stop(int) {
    int saved_errno = errno;
    bool modes_owned = state.installed && state.program_modes_on;
    bool screen_owned = state.installed && state.full_screen;
    // The title first: full-screen mode may keep a title of its own beneath it (xterm's smcup).
    if (state.installed) write_all(state.output_fd, state.title_give_back.data, state.title_give_back.length);
    if (screen_owned) write_all(state.output_fd, state.screen_reset.data, state.screen_reset.length);
    if (modes_owned) set_modes(state.modes);
    child_groups::hold();
    state.stopping = 1;
    struct sigaction stop_default {}, ours {};
    stop_default.sa_handler = SIG_DFL;
    sigemptyset(&stop_default.sa_mask);
    sigaction(SIGTSTP, &stop_default, &ours);
    sigset_t stop_only, before;
    sigemptyset(&stop_only);
    sigaddset(&stop_only, SIGTSTP);
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop_only, &before);  // the stop takes effect here
    sigprocmask(SIG_SETMASK, &before, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
    state.stopping = 0;
    child_groups::resume_if_foreground();
    if (modes_owned) set_modes(state.program_modes);
    if (screen_owned) write_all(state.output_fd, state.screen_enter.data, state.screen_enter.length);
    if (state.installed) write_all(state.output_fd, state.title_again.data, state.title_again.length);
    state.continued = 1;
    errno = saved_errno;
}

// Any continuation (after SIGSTOP as well, when a job-control shell had the terminal and its
// own modes meanwhile): the program's modes again, and what the terminal shows and its size
// are no longer known (a resize while stopped went to the shell, so it is raised here).
void on_continue(int) {
    int saved_errno = errno;
    if (state.installed && state.program_modes_on && !state.stopping) set_modes(state.program_modes);
    if (!state.stopping) child_groups::resume_if_foreground();
    state.continued = 1;
    if (state.installed && state.full_screen) raise(SIGWINCH);
    errno = saved_errno;
}

void install_fatal_handlers() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // Deferred, the handler returns: a host call it cut short goes on.
    action.sa_flags = SA_NODEFER | SA_RESTART;
    for_each_fatal_signal([&](int number) {
        sigaction(number, nullptr, &state.previous[number]);
        // A signal the caller chose to ignore (nohup) stays ignored.
        if (state.previous[number].sa_handler != SIG_IGN) sigaction(number, &action, nullptr);
    });
}

}  // namespace

void install(int output_fd, int tty_fd, const termios& modes) {
    if (state.installed) return;
    state.terminal = true;
    state.output_fd = output_fd;
    state.tty_fd = tty_fd;
    child_groups::set_terminal(tty_fd);
    state.modes = modes;
    state.full_screen = 0;
    install_fatal_handlers();
    // Without SA_RESTART: a key wait interrupted by the continuation returns, and the screen
    // is sent again at once.
    struct sigaction stop {}, resume {};
    stop.sa_handler = on_stop;
    sigemptyset(&stop.sa_mask);
    resume.sa_handler = on_continue;
    sigemptyset(&resume.sa_mask);
    sigaddset(&resume.sa_mask, SIGTSTP);  // a stop waits until the modes are back
    sigaction(SIGTSTP, nullptr, &state.previous_stop);
    if (state.previous_stop.sa_handler != SIG_IGN) sigaction(SIGTSTP, &stop, nullptr);
    sigaction(SIGCONT, &resume, &state.previous_continue);
    state.installed = 1;
}

void install_without_terminal() {
    if (state.installed) return;
    state.terminal = false;
    state.output_fd = -1;
    state.tty_fd = -1;
    install_fatal_handlers();
    state.installed = 1;
}

void uninstall() {
    if (!state.installed) return;
    state.installed = 0;
    state.full_screen = 0;
    state.program_modes_on = 0;
    for_each_fatal_signal([](int number) { sigaction(number, &state.previous[number], nullptr); });
    if (!state.terminal) return;
    sigaction(SIGTSTP, &state.previous_stop, nullptr);
    sigaction(SIGCONT, &state.previous_continue, nullptr);
}

StopsHeld::StopsHeld() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTSTP);
    sigprocmask(SIG_BLOCK, &stops, &before_);
}

StopsHeld::~StopsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

bool take_continued() {
    if (!state.continued) return false;
    state.continued = 0;
    return true;
}

void set_screen_reset(std::string_view bytes) { state.screen_reset.set(bytes); }
void set_screen_enter(std::string_view bytes) { state.screen_enter.set(bytes); }
void set_full_screen(bool on) { state.full_screen = on ? 1 : 0; }
void set_program_modes(bool on) {
    if (!on) {
        state.program_modes_on = 0;
        return;
    }
    termios modes{};
    if (tcgetattr(state.tty_fd, &modes) != 0) return;
    state.program_modes_on = 0;  // not read by a handler while it changes
    std::atomic_signal_fence(std::memory_order_seq_cst);
    state.program_modes = modes;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    state.program_modes_on = 1;
}
void set_mode_end(std::string_view bytes) { state.mode_end.set(bytes); }
void set_title(std::string_view give_back, std::string_view again) {
    state.title_give_back.set(give_back);
    state.title_again.set(again);
}


}  // namespace machine::terminal_rescue
