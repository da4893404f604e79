#pragma once
// Waiting out another program that holds a file for a moment (a reader, a virus scanner, an indexer).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace quarn {

// The errors of a file held open without the sharing that the call needs; worth repeating.
inline bool is_held_by_another_program(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Runs `attempt` until it succeeds, fails for another reason, or about two seconds have passed
// while the file was held.
template <typename Attempt>
inline bool retry_while_held(Attempt attempt) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int tries = 1;; ++tries) {
        if (attempt()) return true;
        if (!is_held_by_another_program(::GetLastError()) || std::chrono::steady_clock::now() > give_up) return false;
        // A reader holds a file for well under a millisecond: try again at once a few times.
        if (tries < 20) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(tries - 19, 16)));
        }
    }
}

}  // namespace quarn
