/*
 * Numbers every arming and gives each a stop token of its own, so a loop can tell its arming from
 * a later one.
 */
#include "app/auto_pilot_switch.h"

namespace quarn {

AutoPilotSwitch::Arming AutoPilotSwitch::arm() {
    std::lock_guard lock(mutex_);
    // Asked before the source is replaced; afterwards nothing here could reach the old token.
    current_.request_stop();
    current_ = std::stop_source();
    armed_ = true;
    return Arming{++armings_, current_.get_token()};
}

void AutoPilotSwitch::disarm() {
    std::lock_guard lock(mutex_);
    armed_ = false;
    current_.request_stop();
}

bool AutoPilotSwitch::armed() const {
    std::lock_guard lock(mutex_);
    return armed_;
}

bool AutoPilotSwitch::in_force(std::uint64_t number) const {
    std::lock_guard lock(mutex_);
    return armed_ && number == armings_;
}

}  // namespace quarn
