/*
 * Gives wall time for timestamps and waits in short slices, so that a stop request is noticed
 * without a wake-up.
 */
#include "core/clock.h"

#include <algorithm>
#include <thread>

namespace quarn {

double Clock::now_seconds() { return std::chrono::duration<double>(now().time_since_epoch()).count(); }

std::chrono::system_clock::time_point SystemClock::now() { return std::chrono::system_clock::now(); }

bool SystemClock::sleep_for(double seconds, std::stop_token stop) {
    if (seconds > 0) {
        // Steady time: a wall clock set back or forward neither stretches nor cuts the wait.
        const auto until =
            std::chrono::steady_clock::now() +
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
        for (auto now = std::chrono::steady_clock::now(); now < until && !stop.stop_requested();
             now = std::chrono::steady_clock::now()) {
            // The last slice is only what remains: 0.05 seconds sleeps about 20, 20 and 10 ms.
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, STOP_POLL_INTERVAL));
        }
    }
    // A zero or negative wait comes straight here; a stop during the last slice also gives false.
    return !stop.stop_requested();
}

}  // namespace quarn
