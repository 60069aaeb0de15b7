#include "machine/console/write_signals.hpp"

#include <signal.h>

#include <array>

namespace machine::write_signals {

namespace {

constexpr std::array<int, 2> SIGNALS = {SIGPIPE, SIGXFSZ};

// Process state, as dispositions are: what each signal had before the first ignore().
struct Kept {
    bool kept = false;
    std::array<bool, SIGNALS.size()> ignored{};
};

Kept before;

}  // namespace

void ignore() {
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (size_t i = 0; i < SIGNALS.size(); ++i) {
        sigaction(SIGNALS[i], &ignore, &previous);
        // A handler does not outlive exec: a child would start with the default.
        if (!before.kept) before.ignored[i] = previous.sa_handler == SIG_IGN;
    }
    before.kept = true;
}

void restore_for_child() {
    if (!before.kept) return;
    struct sigaction course {};
    sigemptyset(&course.sa_mask);
    for (size_t i = 0; i < SIGNALS.size(); ++i) {
        course.sa_handler = before.ignored[i] ? SIG_IGN : SIG_DFL;
        sigaction(SIGNALS[i], &course, nullptr);
    }
}

}  // namespace machine::write_signals
