/*
 * Decides when a server backup is due, from the server's printed lines and the clock, without
 * making one itself. take_line keeps the set of connected players and reports a last logout; due
 * checks the daily minute and the interval. Both only answer: the interval restarts when the
 * caller reports through backed_up.
 */
#include "server/backup_triggers.h"

#include <cctype>

#include "core/settings_table.h"

namespace quarn {

namespace {

// "NAME, xuid: ..." as the server prints it: the name before the comma.
std::string player_of(std::string_view rest) {
    // Without a comma, substr takes the whole rest as the name.
    std::size_t comma = rest.find(',');
    return std::string(rest.substr(0, comma));
}

}  // namespace

// "07:30" gives 450; "7:30" and "24:00" give nothing.
std::optional<int> minute_of_day(std::string_view text) {
    if (text.size() != 5 || text[2] != ':') return std::nullopt;
    for (std::size_t i : {0u, 1u, 3u, 4u})
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    int hours = (text[0] - '0') * 10 + (text[1] - '0');
    int minutes = (text[3] - '0') * 10 + (text[4] - '0');
    if (hours > 23 || minutes > 59) return std::nullopt;
    return hours * 60 + minutes;
}

TriggerRules TriggerRules::from_settings(const Json& record) {
    TriggerRules rules;
    Json minutes = setting_in(record, "server_backup_minutes");
    // A value of the wrong type leaves the rule's default in place.
    if (minutes.is_number()) rules.every_minutes = minutes.get<int>();
    Json logout = setting_in(record, "server_backup_on_logout");
    if (logout.is_boolean()) rules.on_last_logout = logout.get<bool>();
    Json daily = setting_in(record, "server_backup_daily");
    if (daily.is_string()) rules.daily_minute = minute_of_day(daily.get<std::string>());
    Json stop = setting_in(record, "server_backup_before_stop");
    if (stop.is_boolean()) rules.before_stop = stop.get<bool>();
    return rules;
}

BackupTriggers::BackupTriggers(TriggerRules rules, Moment start) : rules_(rules), last_backup_(start) {}

bool BackupTriggers::take_line(std::string_view text, Moment now) {
    if (text.starts_with(CONNECTED_LINE)) {
        // The interval counts from the first player on, not from a backup long before.
        if (players_.empty()) last_backup_ = now;
        players_.insert(player_of(text.substr(CONNECTED_LINE.size())));
        return false;
    }
    if (text.starts_with(DISCONNECTED_LINE)) {
        // A logout counts only for a player seen connecting, so an unknown name never asks for a
        // backup.
        bool was_on = players_.erase(player_of(text.substr(DISCONNECTED_LINE.size()))) > 0;
        return was_on && players_.empty() && rules_.on_last_logout;
    }
    return false;
}

bool BackupTriggers::due(Moment now, int local_minute) {
    bool due_now = false;
    if (rules_.daily_minute && last_minute_) {
        // Passed since the last look, midnight between them included.
        int from = *last_minute_, to = local_minute, at = *rules_.daily_minute;
        // The start is excluded and the end included, so one passing fires once. From 1439 to 1, a
        // daily minute of 0 is due through the second branch.
        due_now = from <= to ? (from < at && at <= to) : (at > from || at <= to);
    }
    // Kept on each call; the first has no earlier look, so the daily rule cannot fire then.
    last_minute_ = local_minute;
    // An empty server never becomes due by interval. With players on, this stays true on each call
    // until backed_up moves last_backup_.
    if (rules_.every_minutes > 0 && !players_.empty() &&
        now - last_backup_ >= std::chrono::minutes(rules_.every_minutes))
        due_now = true;
    return due_now;
}

void BackupTriggers::backed_up(Moment now) { last_backup_ = now; }

}  // namespace quarn
