#include "machine/unfinished_files.hpp"

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

namespace machine::unfinished_files {

namespace {

// A slot is filled while unused (used 0), then marked used; a handler reads only used slots.
struct Slot {
    volatile sig_atomic_t used = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    char path[PATH_MAX];
};

// More than the program's file handles.
std::array<Slot, 32> slots;

// EndsDeferred alive, and the first signal that came meanwhile (0 for none); only the handler
// sets pending_end.
volatile sig_atomic_t deferring = 0;
volatile sig_atomic_t pending_end = 0;

}  // namespace

bool add(std::string_view path, dev_t dev, ino_t ino) {
    if (path.size() >= PATH_MAX) return false;
    for (Slot& s : slots) {
        if (s.used) continue;
        s.dev = dev;
        s.ino = ino;
        std::memcpy(s.path, path.data(), path.size());
        s.path[path.size()] = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        s.used = 1;
        return true;
    }
    return false;
}

void remove(dev_t dev, ino_t ino) {
    for (Slot& s : slots)
        if (s.used && s.dev == dev && s.ino == ino) s.used = 0;
}

void remove_from_disk() {
    for (Slot& s : slots) {
        if (!s.used) continue;
        struct stat st;
        if (::lstat(s.path, &st) == 0 && st.st_dev == s.dev && st.st_ino == s.ino) ::unlink(s.path);
        s.used = 0;
    }
}

EndsDeferred::EndsDeferred() {
    deferring = deferring + 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

EndsDeferred::~EndsDeferred() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    deferring = deferring - 1;
    if (deferring != 0) return;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // Read after the count is down: a signal from here on is acted on by its handler at once.
    int number = pending_end;
    if (number == 0) return;
    pending_end = 0;
    ::raise(number);
}

bool end_deferred(int number) {
    if (deferring == 0) return false;
    if (pending_end == 0) pending_end = number;
    return true;
}

}  // namespace machine::unfinished_files
