#pragma once
// When a running server is backed up by itself: every so many minutes while players are on it,
// when the last player leaves, once a day at a time, and before it stops. Decided from the lines
// it prints and the time the caller gives, so any clock will do.
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quarn {

inline constexpr std::string_view CONNECTED_LINE = "Player connected: ";
inline constexpr std::string_view DISCONNECTED_LINE = "Player disconnected: ";

struct TriggerRules {
    int every_minutes = 0;  // while a player is on; 0: never
    bool on_last_logout = true;
    std::optional<int> daily_minute;  // minutes after local midnight; nothing: no daily backup
    bool before_stop = true;

    // As the settings record gives them (server_backup_minutes, server_backup_on_logout,
    // server_backup_daily "HH:MM" or "", server_backup_before_stop), each its default when absent.
    static TriggerRules from_settings(const Json& record);
};

// "HH:MM" as minutes after midnight; nothing for any other text.
std::optional<int> minute_of_day(std::string_view text);

class BackupTriggers {
public:
    using Moment = std::chrono::system_clock::time_point;
    BackupTriggers(TriggerRules rules, Moment start);

    // Takes one console text (prefixes off); true when it makes a backup due now (the last
    // player left).
    bool take_line(std::string_view text, Moment now);
    // True when a backup is due at `now`: the interval passed since the last backup (or since the
    // first player came) while players are on, or the day's time passed since the last look.
    // `local_minute` is `now`'s minute of the local day.
    bool due(Moment now, int local_minute);
    // A backup was made (or tried) at `now`: the interval counts from here.
    void backed_up(Moment now);

    std::size_t players() const { return players_.size(); }
    bool before_stop() const { return rules_.before_stop; }

private:
    TriggerRules rules_;
    std::set<std::string> players_;
    Moment last_backup_;
    std::optional<int> last_minute_;  // the local minute of the last look, for the daily time
};

}  // namespace quarn
