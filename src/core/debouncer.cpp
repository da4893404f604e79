#include "core/debouncer.h"

namespace quarn {

Debouncer::Debouncer(Clock& clock, double seconds, std::function<void()> action)
    : clock_(clock), seconds_(seconds), action_(std::move(action)) {
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

Debouncer::~Debouncer() {
    thread_.request_stop();
    poked_.notify_all();
}

void Debouncer::poke() {
    {
        std::lock_guard lock(mutex_);
        pending_ = true;
    }
    poked_.notify_all();
}

void Debouncer::run(std::stop_token stop) {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // A poke wakes the wait at once; the stop is looked at between polls (see clock.h).
            while (!poked_.wait_for(lock, STOP_POLL_INTERVAL, [this] { return pending_; })) {
                if (stop.stop_requested()) return;
            }
        }
        // Whatever else changes meanwhile is taken in by this run.
        if (!clock_.sleep_for(seconds_, stop)) return;
        {
            std::lock_guard lock(mutex_);
            pending_ = false;
        }
        try {
            action_();
        } catch (...) {}
    }
}

}  // namespace quarn
