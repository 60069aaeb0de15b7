#include "machine/console/child_groups.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace machine::child_groups {

namespace {

// A record of getdents64, as the kernel lays it out.
struct linux_dirent64_view {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

struct State {
    int tty_fd = -1;
    volatile pid_t child = 0;
    volatile pid_t lone_child = 0;
    volatile pid_t held_child = 0, held_job = 0;
};

State state;

// The parent and process group of a process from /proc/<pid>/stat, read and parsed without
// allocation, for signal handlers; false when it is gone.
bool parent_and_group(const char* pid_text, pid_t& parent, pid_t& group) {
    char path[64] = "/proc/";
    size_t at = std::strlen(path);
    for (const char* c = pid_text; *c && at < sizeof path - 8; ++c) path[at++] = *c;
    std::memcpy(path + at, "/stat", 6);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[512];
    ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return false;
    text[got] = 0;
    // "pid (comm) state ppid pgrp ...": the name may hold blanks and parentheses, so from the last ')'.
    const char* c = std::strrchr(text, ')');
    if (!c || c[1] != ' ' || !c[2] || c[3] != ' ') return false;
    c += 4;
    auto number = [&c]() {
        pid_t v = 0;
        for (; *c >= '0' && *c <= '9'; ++c) v = v * 10 + (*c - '0');
        if (*c == ' ') ++c;
        return v;
    };
    parent = number();
    group = number();
    return true;
}

void decimal(pid_t v, char* out) {
    char digits[16];
    int n = 0;
    do digits[n++] = static_cast<char>('0' + v % 10);
    while ((v /= 10) > 0 && n < 15);
    while (n > 0) *out++ = digits[--n];
    *out = 0;
}

// Whether group is a job the child started: its leader, or (the leader gone, as the first of a
// pipeline may be) any of its processes, is a child of parent.
bool led_by_a_child_of(pid_t group, pid_t parent) {
    char text[16];
    decimal(group, text);
    pid_t ppid = 0, pgrp = 0;
    if (parent_and_group(text, ppid, pgrp)) return ppid == parent && pgrp == group;
    int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return false;
    bool found = false;
    alignas(8) char buffer[4096];
    for (long n; !found && (n = ::syscall(SYS_getdents64, proc, buffer, sizeof buffer)) > 0;) {
        for (long offset = 0; !found && offset < n;) {
            const auto* entry = reinterpret_cast<const struct linux_dirent64_view*>(buffer + offset);
            offset += entry->reclen;
            if (entry->name[0] < '0' || entry->name[0] > '9') continue;
            found = parent_and_group(entry->name, ppid, pgrp) && pgrp == group && ppid == parent;
        }
    }
    ::close(proc);
    return found;
}

// The terminal's foreground group when it is the child's or a job of the child's; else 0.
pid_t group_of_the_child_at_the_terminal(pid_t child) {
    pid_t foreground = tcgetpgrp(state.tty_fd);
    if (foreground <= 0) return 0;
    if (foreground == child || led_by_a_child_of(foreground, child)) return foreground;
    return 0;
}

}  // namespace

void set_terminal(int tty_fd) { state.tty_fd = tty_fd; }

void set_child_group(pid_t group) {
    state.held_child = 0;
    state.held_job = 0;
    state.child = group;
}

void hold() {
    pid_t child = state.child;
    if (child <= 0 || state.held_child == child) return;
    pid_t at_terminal = group_of_the_child_at_the_terminal(child);
    state.held_job = at_terminal != child ? at_terminal : 0;
    state.held_child = child;
    kill(-child, SIGSTOP);
    if (state.held_job) kill(-state.held_job, SIGSTOP);
}

bool held() { return state.child > 0 && state.held_child == state.child; }

void resume_if_foreground() {
    pid_t child = state.child;
    if (child <= 0 || tcgetpgrp(state.tty_fd) != getpgrp()) return;
    pid_t job = state.held_child == child ? state.held_job : 0;
    state.held_job = 0;
    state.held_child = 0;
    tcsetpgrp(state.tty_fd, job ? job : child);
    // A window-size signal after: a full-screen program stopped without its own handler
    // running (less, vim) draws its screen again, as after a resize.
    for (pid_t group : {job, child}) {
        if (group <= 0) continue;
        kill(-group, SIGCONT);
        kill(-group, SIGWINCH);
    }
}

void set_lone_child(pid_t child) { state.lone_child = child; }

void hang_up() {
    if (pid_t lone = state.lone_child; lone > 0) {
        kill(lone, SIGHUP);
        kill(lone, SIGCONT);
    }
    pid_t child = state.child;
    if (child <= 0) return;
    // Who is to have the terminal after: this process's group if a group of the child had it
    // (the program's shell takes it back when the program has gone), else whoever had it (the
    // user's shell, while the program was stopped or in the background).
    pid_t before = tcgetpgrp(state.tty_fd);
    pid_t at_terminal = group_of_the_child_at_the_terminal(child);
    pid_t owner = at_terminal || before == getpgrp() ? getpgrp() : before;
    pid_t job = state.held_child == child ? state.held_job : 0;
    pid_t at_terminal_job = at_terminal != child ? at_terminal : 0;
    for (pid_t group : {at_terminal_job, job != at_terminal_job ? job : 0, child}) {
        if (group <= 0) continue;
        kill(-group, SIGHUP);
        kill(-group, SIGCONT);
    }
    // A shell hung up gives the terminal to the group it started in (the child's) before it
    // ends: the child is given a while to end, then the terminal goes to its owner.
    constexpr timespec STEP{0, 10'000'000};
    for (int waited = 0; waited < 50 && ::waitpid(child, nullptr, WNOHANG) == 0; ++waited) ::nanosleep(&STEP, nullptr);
    if (owner > 0 && tcgetpgrp(state.tty_fd) != owner) tcsetpgrp(state.tty_fd, owner);
}

}  // namespace machine::child_groups
