#pragma once
// Conversion between seconds since the epoch and the user's local time (the process's time zone).
#include <ctime>
#include <optional>

namespace quarn {

// The local calendar time of a moment; std::nullopt when it cannot be represented.
std::optional<std::tm> to_local_time(std::time_t moment);

// The moment of a local calendar time (daylight saving decided by the platform, as mktime with
// tm_isdst = -1 does); std::nullopt when it cannot be represented.
std::optional<std::time_t> from_local_time(std::tm local);

}  // namespace quarn
