#pragma once
// When the tray's icon cannot be added (at log-on the taskbar may not exist yet), the tray tries
// again after each of these delays, and whenever the taskbar announces itself.
#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

namespace quarn {

inline constexpr std::array<std::chrono::milliseconds, 10> TRAY_RETRY_DELAYS = {
    std::chrono::seconds(1),  std::chrono::seconds(2),  std::chrono::seconds(4),  std::chrono::seconds(8),
    std::chrono::seconds(15), std::chrono::seconds(30), std::chrono::seconds(60), std::chrono::seconds(60),
    std::chrono::seconds(60), std::chrono::seconds(60)};

// The wait before retry number `attempt` (0 for the first); none once the timed retries are used
// up, when only the taskbar's announcement brings the icon back.
inline std::optional<std::chrono::milliseconds> tray_retry_delay(std::size_t attempt) {
    if (attempt >= TRAY_RETRY_DELAYS.size()) return std::nullopt;
    return TRAY_RETRY_DELAYS[attempt];
}

}  // namespace quarn
