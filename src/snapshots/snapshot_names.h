#pragma once
// How snapshot folders are named: safe name, "_", local timestamp; and how names are read back.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

// Keeps letters and digits of every script, the blank, '_' and '-'; then trims blanks.
std::string safe_name(std::string_view text);

// The local time as "%Y_%m_%d_%H%M%S" (always 17 characters).
std::string format_timestamp(std::chrono::system_clock::time_point moment);

// Reads the last 17 characters of a folder name strictly as a timestamp (a real date, a time of
// day from 00:00:00 to 23:59:59) and gives that local time in seconds since the epoch.
std::optional<double> parse_timestamp_suffix(std::string_view folder_name);

// True when the name ends in "_" and a readable timestamp.
bool has_timestamp_suffix(std::string_view folder_name);

// safe_name(display_name) + "_" + format_timestamp(moment)
std::string snapshot_folder_name(std::string_view display_name, std::chrono::system_clock::time_point moment);

// The name without its last 18 characters (counted in code points); empty when it has 18 or fewer.
std::string name_part(std::string_view folder_name);

// "%b %d, %Y @ %I:%M %p" in local time with English month names and AM/PM, whatever the locale.
// Throws std::runtime_error when the moment has no local time.
std::string display_date(double seconds_since_epoch);

// A local date and time as a snapshot name spells it.
struct LocalDateTime {
    int year = 0, month = 0, day = 0;  // month 1 to 12
    int hour = 0, minute = 0, second = 0;
    bool operator==(const LocalDateTime&) const = default;
};

// The date and time that the last 17 characters of a name (all of it when shorter) spell, read
// strictly: "%Y_%m_%d_%H%M%S" with every digit present, a real calendar date, 00:00:00 to 23:59:59.
std::optional<LocalDateTime> read_timestamp(std::string_view folder_name);

// That local time in seconds since the epoch; std::nullopt when the platform cannot convert it.
std::optional<double> local_seconds(const LocalDateTime& local);

// The display form of a local date and time (see display_date).
std::string display_date(const LocalDateTime& local);

// The last 18 characters when the rename keeps them: a name longer than 18 characters whose
// last 18 begin with "_20"; otherwise empty.
std::string kept_suffix(std::string_view folder_name);

}  // namespace quarn
