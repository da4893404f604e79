#include "core/clock.h"

#include <condition_variable>
#include <mutex>

namespace quarn {

double Clock::now_seconds() {
    return std::chrono::duration<double>(now().time_since_epoch()).count();
}

std::chrono::system_clock::time_point SystemClock::now() {
    return std::chrono::system_clock::now();
}

bool SystemClock::sleep_for(double seconds, std::stop_token stop) {
    if (seconds > 0) {
        // Steady time: a wall clock set back or forward neither stretches nor cuts the wait.
        auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
        std::mutex mutex;  // guards nothing: the wait needs one, and only the stop wakes it
        std::condition_variable_any woken;
        std::unique_lock lock(mutex);
        woken.wait_until(lock, stop, until, [] { return false; });
    }
    return !stop.stop_requested();
}

}  // namespace quarn
