#pragma once
// Takes a burst of changes together: the action runs once, a set time after the first change of
// the burst, on a thread of its own. Changes during the wait or the action make one more run.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "core/clock.h"

namespace quarn {

class Debouncer {
public:
    Debouncer(Clock& clock, double seconds, std::function<void()> action);
    Debouncer(const Debouncer&) = delete;
    Debouncer& operator=(const Debouncer&) = delete;
    // Ends the wait at once; an action under way runs to its end first.
    ~Debouncer();

    // Something changed; from any thread, never waits.
    void poke();

private:
    void run(std::stop_token stop);

    Clock& clock_;
    double seconds_;
    std::function<void()> action_;
    std::mutex mutex_;  // guards pending_
    std::condition_variable poked_;
    bool pending_ = false;
    std::jthread thread_;  // last: it uses the members above
};

}  // namespace quarn
