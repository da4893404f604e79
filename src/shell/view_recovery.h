#pragma once
// How often a web view whose processes stopped is made again: a few times a minute at most, so a
// runtime that crashes at once each time is not restarted for ever.
#include <chrono>
#include <cstddef>
#include <deque>

namespace quarn {

class RecoveryBudget {
public:
    using Clock = std::chrono::steady_clock;

    RecoveryBudget(std::size_t limit, Clock::duration span) : limit_(limit), span_(span) {}

    // True, and counted, when fewer than `limit` recoveries were allowed in the `span` before `now`.
    bool allow(Clock::time_point now) {
        while (!allowed_.empty() && now - allowed_.front() >= span_) allowed_.pop_front();
        if (allowed_.size() >= limit_) return false;
        allowed_.push_back(now);
        return true;
    }

private:
    std::size_t limit_;
    Clock::duration span_;
    std::deque<Clock::time_point> allowed_;  // the recoveries within the last span, oldest first
};

}  // namespace quarn
