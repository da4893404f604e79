#pragma once
// Whether Auto-Pilot is armed, and which arming is the current one: at most one loop counts
// sessions, and ending an arming cuts its loop's wait between cycles.
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace quarn {

class AutoPilotSwitch {
public:
    // One arming as its loop sees it: its number, and a token asked when the arming ends.
    struct Arming {
        std::uint64_t number = 0;
        std::stop_token ended;
    };

    // Arms anew; the arming before it, if any, ends.
    Arming arm();
    // Ends the current arming, if any.
    void disarm();
    bool armed() const;
    // Whether `number` is the arming in force (armed, and not replaced by a later arming).
    bool in_force(std::uint64_t number) const;

private:
    mutable std::mutex mutex_;   // guards the three fields, which change together
    std::uint64_t armings_ = 0;  // numbers every arming; the current one has the last number
    bool armed_ = false;
    std::stop_source current_;  // the current arming's; asked when it ends
};

}  // namespace quarn
