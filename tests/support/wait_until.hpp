// Waiting for a state a test can observe (a file, a process state, the pane's text), with a
// deadline so that a broken run fails instead of hanging: no test sleeps a fixed time.
#pragma once
#include <chrono>
#include <thread>

namespace testing_support {

// How long a wait gives a state to come before the test fails: long enough for a machine busy
// with other work; a passing run never waits for it.
constexpr int PATIENCE_MS = 10000;
// How often a wait looks again.
constexpr int POLL_MS = 10;

// Looks at done until it holds or timeout_ms have passed; whether it held.
template <typename Done>
bool wait_until(Done done, int timeout_ms = PATIENCE_MS) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
    }
}

}  // namespace testing_support
