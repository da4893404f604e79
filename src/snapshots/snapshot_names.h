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
std::string display_date(double seconds_since_epoch);

}  // namespace quarn
