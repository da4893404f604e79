#include "platform/local_time.h"

#include <cerrno>

namespace quarn {

std::optional<std::tm> to_local_time(std::time_t moment) {
    std::tm local{};
    if (!::localtime_r(&moment, &local)) return std::nullopt;
    return local;
}

std::optional<std::time_t> from_local_time(std::tm local) {
    local.tm_isdst = -1;
    errno = 0;
    std::time_t moment = std::mktime(&local);
    // -1 is also one second before the epoch; only errno tells a failure apart.
    if (moment == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
    return moment;
}

}  // namespace quarn
