#pragma once
// How snapshot folders are named: safe name, "_", local timestamp; and how names are read back.
#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace quarn {

// The failure text of a job whose wait was stopped (the program is ending): no snapshot was made.
inline constexpr const char* STOPPED_BEFORE_SNAPSHOT = "Stopped before the snapshot was made.";

// The longest snapshot folder name, in UTF-8 bytes. File systems allow 255 (bytes on Linux, UTF-16
// units on Windows, which are never more than the bytes), less what is added to a snapshot's name:
// its staging folder ".NAME.partial" (9) and its export "NAME.mcworld" (8).
inline constexpr std::size_t MAX_SNAPSHOT_NAME_BYTES = 246;

// A world folder parked by a restore is named after it with this suffix; it is never a snapshot.
inline constexpr std::string_view CRASH_RECOVERY_SUFFIX = "_CRASH_RECOVERY";

// Keeps letters and digits of every script, the blank, '_' and '-'; then trims blanks.
std::string safe_name(std::string_view text);

// True when the text holds a letter or a digit of any script: what a name needs to name anything.
bool has_letter_or_digit(std::string_view text);

// The local time as "%Y_%m_%d_%H%M%S" (always 17 characters).
std::string format_timestamp(std::chrono::system_clock::time_point moment);

// Reads the last 17 characters of a folder name strictly as a timestamp (a real date, a time of
// day from 00:00:00 to 23:59:59) and gives that local time in seconds since the epoch.
std::optional<double> parse_timestamp_suffix(std::string_view folder_name);

// True when the name ends in "_" and a readable timestamp.
bool has_timestamp_suffix(std::string_view folder_name);

// A name part cut at whole characters (and trimmed of the blanks the cut leaves) so that it and a
// suffix of `suffix_bytes` bytes fit in MAX_SNAPSHOT_NAME_BYTES.
std::string fitting_name_part(std::string_view name_part, std::size_t suffix_bytes);

// The name part of a world's snapshots: its display name's safe name, cut to fit before the
// timestamp suffix. Jobs on a world are keyed by it, and a restore matches snapshots by it.
std::string world_name_part(std::string_view display_name);

// world_name_part(display_name) + "_" + format_timestamp(moment)
std::string snapshot_folder_name(std::string_view display_name, std::chrono::system_clock::time_point moment);

// A snapshot folder path for the world that nothing occupies yet: named after the clock's local
// time, and when that name is taken (a job for the same world ended within the same second, or
// the clock went back), named after the next second once the clock has reached it. Throws
// STOPPED_BEFORE_SNAPSHOT when `stop` ends that wait.
std::filesystem::path free_snapshot_path(const std::filesystem::path& backup_root, const std::string& world_name,
                                         Clock& clock, std::stop_token stop);

// The text that the entry `entry_name` of a folder is listed by: its name as it is when that is
// valid UTF-8; otherwise each byte outside a valid sequence written "%HH" and each "%" "%25", so
// that it can be shown, sent as JSON, typed and read back (listed_entry).
std::string listed_name(const std::filesystem::path& entry_name);

// The entry of `folder` that the listed name `name` stands for: the entry of exactly that name when
// there is one, else the one whose escaped form (listed_name) it is. Never leaves `folder` when
// `name` is a plain entry name.
std::filesystem::path listed_entry(const std::filesystem::path& folder, std::string_view name);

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

// The local date and time of a moment, to the second; nullopt when it has none.
std::optional<LocalDateTime> local_date_time(std::chrono::system_clock::time_point moment);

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
