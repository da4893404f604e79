#pragma once
// Time as a seam: the jobs ask this for "now" and for every wait, so tests replace both.
#include <chrono>
#include <stop_token>

namespace quarn {

// How often a wait looks at its stop. Waits poll rather than register a std::stop_callback: with
// MinGW-w64's GCC 12, the end of a callback that another thread is running at that moment can wait
// for ever (its semaphore misses the wake-up), and a program's end asks every stop at once.
inline constexpr std::chrono::milliseconds STOP_POLL_INTERVAL{20};

class Clock {
public:
    virtual ~Clock() = default;
    // The wall clock.
    virtual std::chrono::system_clock::time_point now() = 0;
    // Blocks the calling thread for the given number of seconds, or until `stop` is asked. True
    // when the whole wait passed; false when it was stopped (at once when asked beforehand).
    [[nodiscard]] virtual bool sleep_for(double seconds, std::stop_token stop) = 0;

    // The wall clock in seconds since the epoch, with fraction.
    double now_seconds();
};

// The real clock and the real sleep.
class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() override;
    [[nodiscard]] bool sleep_for(double seconds, std::stop_token stop) override;
};

}  // namespace quarn
