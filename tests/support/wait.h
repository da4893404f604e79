#pragma once
// Waiting on a condition with a deadline, never on a bare sleep.
#include <chrono>
#include <functional>
#include <thread>

namespace quarn::test {

// True as soon as `condition` holds; false when `deadline` passed first.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    auto give_up = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace quarn::test
