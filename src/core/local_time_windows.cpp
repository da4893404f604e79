#include "core/local_time.h"

namespace quarn {

// The C runtime's conversions follow the system's time zone (or TZ, when set).
std::optional<std::tm> to_local_time(std::time_t moment) {
    std::tm local{};
    if (::localtime_s(&local, &moment) != 0) return std::nullopt;
    return local;
}

std::optional<std::time_t> from_local_time(std::tm local) {
    local.tm_isdst = -1;
    std::time_t moment = std::mktime(&local);
    // This runtime cannot represent moments before the epoch: -1 is always a failure here.
    if (moment == static_cast<std::time_t>(-1)) return std::nullopt;
    return moment;
}

}  // namespace quarn
