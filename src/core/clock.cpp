#include "core/clock.h"

#include <thread>

namespace quarn {

double Clock::now_seconds() {
    return std::chrono::duration<double>(now().time_since_epoch()).count();
}

std::chrono::system_clock::time_point SystemClock::now() {
    return std::chrono::system_clock::now();
}

void SystemClock::sleep_for(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace quarn
