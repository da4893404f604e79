/*
 * Turns a world's display name and a moment into a snapshot folder name, and takes such names
 * apart again. Going out, the display name is filtered and trimmed, cut to leave room for the
 * suffix and joined to the local time; the result is tried on disk until an unused one turns up.
 * Coming back, parts are counted from the end, because the suffix has a fixed length. Another pair
 * of functions writes names that are not valid UTF-8 as printable text and finds their entries
 * again.
 */
#include "snapshots/snapshot_names.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "core/text.h"
#include "platform/local_time.h"
#include "platform/utf8_path.h"

namespace quarn {

namespace {

constexpr std::size_t TIMESTAMP_LENGTH = 17;  // 2024_01_05_134502
// The one added is the "_" before the timestamp. The suffix is plain ASCII, so 18 serves both as
// its bytes and as its code points.
constexpr std::size_t SUFFIX_LENGTH = TIMESTAMP_LENGTH + 1;
// A name taken for this many seconds in a row is a folder of other origin, not a race.
constexpr int MAX_NAME_WAITS = 10;

// Combining marks are in none of these categories, so an accent given as its own code point is
// dropped while a precomposed letter keeps its accent.
bool is_letter_or_digit(char32_t code_point) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(code_point))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO: return true;
        default: return false;
    }
}

// Path separators, dots, colons and control characters all fail this test, so a safe name can
// neither hold a path step nor be "..".
bool kept_in_safe_name(char32_t code_point) {
    return code_point == U' ' || code_point == U'_' || code_point == U'-' || is_letter_or_digit(code_point);
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : days[static_cast<std::size_t>(month - 1)];
}

// The number spelt by exactly `count` ASCII digits at `at`, or -1.
int digits_at(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        // A sign or a blank is no digit. -1 lies below the lowest value of every field, so the
        // range checks in read_timestamp catch it. The caller makes sure the text reaches to at +
        // count.
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

LocalDateTime from_tm(const std::tm& local) {
    return LocalDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                         local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::optional<LocalDateTime> local_date_time(std::time_t moment) {
    auto local = to_local_time(moment);
    if (!local) return std::nullopt;
    return from_tm(*local);
}

std::string two_digits(int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

}  // namespace

std::string safe_name(std::string_view text) {
    std::vector<char32_t> kept;
    for (char32_t code_point : decode_utf8(text)) {
        if (kept_in_safe_name(code_point)) kept.push_back(code_point);
    }
    std::string result = encode_utf8(kept);
    // Trimming comes after filtering, so that blanks laid bare by a dropped character go too: "My
    // World !" becomes "My World " and then "My World".
    std::size_t first = result.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return result.substr(first, result.find_last_not_of(' ') - first + 1);
}

bool has_letter_or_digit(std::string_view text) {
    std::vector<char32_t> code_points = decode_utf8(text);
    return std::any_of(code_points.begin(), code_points.end(), is_letter_or_digit);
}

std::string listed_name(const std::filesystem::path& entry_name) {
    const std::string bytes = utf8_of(entry_name);
    // A valid name is given as it is even when it holds a "%", so "50%" stays "50%"; only names
    // with a bad byte are escaped.
    if (valid_utf8(bytes) == bytes) return bytes;
    static constexpr char hex[] = "0123456789ABCDEF";
    auto escaped = [](unsigned char byte) { return std::string{'%', hex[byte >> 4], hex[byte & 0xF]}; };
    std::string listed;
    const auto* data = reinterpret_cast<const utf8proc_uint8_t*>(bytes.data());
    for (std::size_t at = 0; at < bytes.size();) {
        utf8proc_int32_t code_point = 0;
        utf8proc_ssize_t length =
            utf8proc_iterate(data + at, static_cast<utf8proc_ssize_t>(bytes.size() - at), &code_point);
        // One bad byte is escaped and skipped at a time, so a valid sequence right after it is
        // still found. "%" is written as an escape too, to tell it from one: the bytes "caf", E9,
        // " 5%" become "caf%E9 5%25".
        if (length <= 0 || bytes[at] == '%') {
            listed += escaped(static_cast<unsigned char>(bytes[at]));
            ++at;
            continue;
        }
        listed.append(bytes, at, static_cast<std::size_t>(length));
        at += static_cast<std::size_t>(length);
    }
    return listed;
}

std::filesystem::path listed_entry(const std::filesystem::path& folder, std::string_view name) {
    namespace fs = std::filesystem;
    fs::path literal = folder / path_from_utf8(name);
    std::error_code error;
    if (fs::symlink_status(literal, error).type() != fs::file_type::not_found) return literal;
    // "%HH" back to its byte; what is not an escape stays as it is.
    std::string bytes;
    for (std::size_t at = 0; at < name.size(); ++at) {
        if (name[at] == '%' && at + 2 < name.size() && std::isxdigit(static_cast<unsigned char>(name[at + 1])) &&
            std::isxdigit(static_cast<unsigned char>(name[at + 2]))) {
            bytes += static_cast<char>(std::stoi(std::string(name.substr(at + 1, 2)), nullptr, 16));
            at += 2;
        } else {
            bytes += name[at];
        }
    }
    // Only a name that escaping made; a name of valid UTF-8 is listed as it is.
    if (valid_utf8(bytes) == bytes || bytes.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
        // A decoded "%2F" would add a path step and could lead out of the folder. The length 3
        // makes the search include the NUL byte.
        return literal;
    }
    try {
        fs::path raw = folder / path_from_utf8(bytes);
        // Escaping the result again must give the same text, so an escaped entry has one spelling:
        // "%e9" gives the byte E9, which lists as "%E9", and the literal path is returned instead.
        if (listed_name(raw.filename()) == name) return raw;
    } catch (const std::exception&) {
        // Not a name this system's paths can hold.
    }
    return literal;
}

std::optional<LocalDateTime> local_date_time(std::chrono::system_clock::time_point moment) {
    return local_date_time(std::chrono::system_clock::to_time_t(moment));
}

std::string format_timestamp(std::chrono::system_clock::time_point moment) {
    auto local = local_date_time(moment);
    if (!local) throw std::runtime_error("the time has no local form");
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d_%02d_%02d_%02d%02d%02d", local->year, local->month, local->day,
                  local->hour, local->minute, local->second);
    return buffer;
}

std::optional<LocalDateTime> read_timestamp(std::string_view folder_name) {
    std::string text = last_code_points(folder_name, TIMESTAMP_LENGTH);
    // size() counts bytes where last_code_points counted characters, so a short name or one with a
    // multi-byte character among its last 17 fails here, and the fixed offsets below stay in
    // range.
    if (text.size() != TIMESTAMP_LENGTH || text[4] != '_' || text[7] != '_' || text[10] != '_') return std::nullopt;
    LocalDateTime local{digits_at(text, 0, 4),  digits_at(text, 5, 2),  digits_at(text, 8, 2),
                        digits_at(text, 11, 2), digits_at(text, 13, 2), digits_at(text, 15, 2)};
    // The month is checked first because days_in_month indexes by it. "2024_02_30_134502" passes
    // here and fails on the next line, as February 2024 has 29 days.
    if (local.year < 1 || local.month < 1 || local.month > 12) return std::nullopt;
    if (local.day < 1 || local.day > days_in_month(local.year, local.month)) return std::nullopt;
    if (local.hour < 0 || local.hour > 23 || local.minute < 0 || local.minute > 59 || local.second < 0 ||
        local.second > 59) {
        return std::nullopt;
    }
    return local;
}

std::optional<double> local_seconds(const LocalDateTime& local) {
    std::tm fields{};
    fields.tm_year = local.year - 1900;
    fields.tm_mon = local.month - 1;
    fields.tm_mday = local.day;
    fields.tm_hour = local.hour;
    fields.tm_min = local.minute;
    fields.tm_sec = local.second;
    auto moment = from_local_time(fields);
    if (!moment) return std::nullopt;
    return static_cast<double>(*moment);
}

std::optional<double> parse_timestamp_suffix(std::string_view folder_name) {
    auto local = read_timestamp(folder_name);
    if (!local) return std::nullopt;
    return local_seconds(*local);
}

bool has_timestamp_suffix(std::string_view folder_name) {
    std::string suffix = last_code_points(folder_name, SUFFIX_LENGTH);
    return count_code_points(suffix) == SUFFIX_LENGTH && suffix.front() == '_' && read_timestamp(suffix).has_value();
}

std::string fitting_name_part(std::string_view name_part, std::size_t suffix_bytes) {
    if (name_part.size() + suffix_bytes <= MAX_SNAPSHOT_NAME_BYTES) return std::string(name_part);
    // Sizes are unsigned, so a suffix longer than the limit would wrap round without this test.
    // With the 18 bytes of a timestamp suffix the room is 246 - 18 = 228 bytes.
    std::size_t room = suffix_bytes < MAX_SNAPSHOT_NAME_BYTES ? MAX_SNAPSHOT_NAME_BYTES - suffix_bytes : 0;
    std::string cut = first_bytes_whole(name_part, room);
    // A safe name never ends in a blank; the cut must not make one that does.
    cut.erase(cut.find_last_not_of(' ') + 1);
    return cut;
}

// Feeding the result in again gives the same text, so a caller may pass either a display name or a
// name part.
std::string world_name_part(std::string_view display_name) {
    return fitting_name_part(safe_name(display_name), SUFFIX_LENGTH);
}

std::string snapshot_folder_name(std::string_view display_name, std::chrono::system_clock::time_point moment) {
    return world_name_part(display_name) + "_" + format_timestamp(moment);
}

std::filesystem::path free_snapshot_path(const std::filesystem::path& backup_root, const std::string& world_name,
                                         Clock& clock, std::stop_token stop) {
    namespace fs = std::filesystem;
    // Up to 11 names are tried, with 10 waits between them. The clock is read anew on each pass,
    // so the name follows the time it really shows.
    for (int wait = 0;; ++wait) {
        auto now = clock.now();
        fs::path path = backup_root / path_from_utf8(snapshot_folder_name(world_name, now));
        std::error_code error;
        // What cannot be examined counts as free: the copy then fails with the system's reason.
        if (fs::symlink_status(path, error).type() == fs::file_type::not_found || error) return path;
        if (wait == MAX_NAME_WAITS) {
            throw fs::filesystem_error("snapshot folder exists", path, std::make_error_code(std::errc::file_exists));
        }
        // The sleep lasts just to the next full second: at 5.3 s it is 1.0 - 0.3 = 0.7 s. floor
        // keeps the fraction from 0 up to 1 for moments before the epoch too.
        auto into_second = now.time_since_epoch() - std::chrono::floor<std::chrono::seconds>(now.time_since_epoch());
        if (!clock.sleep_for(1.0 - std::chrono::duration<double>(into_second).count(), stop)) {
            throw std::runtime_error(STOPPED_BEFORE_SNAPSHOT);
        }
    }
}

std::string name_part(std::string_view folder_name) {
    std::size_t total = count_code_points(folder_name);
    if (total <= SUFFIX_LENGTH) return {};
    return first_code_points(folder_name, total - SUFFIX_LENGTH);
}

std::string kept_suffix(std::string_view folder_name) {
    if (count_code_points(folder_name) <= SUFFIX_LENGTH) return {};
    std::string suffix = last_code_points(folder_name, SUFFIX_LENGTH);
    // Looser than has_timestamp_suffix: "World_2024_13_45_999999" keeps its suffix although that
    // is no real date.
    return suffix.starts_with("_20") ? suffix : std::string();
}

std::string display_date(const LocalDateTime& local) {
    static constexpr std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int hour12 = local.hour % 12 == 0 ? 12 : local.hour % 12;
    char year[16];
    std::snprintf(year, sizeof year, "%04d", local.year);
    return std::string(months[static_cast<std::size_t>(local.month - 1)]) + " " + two_digits(local.day) + ", " + year +
           " @ " + two_digits(hour12) + ":" + two_digits(local.minute) + " " + (local.hour < 12 ? "AM" : "PM");
}

std::string display_date(double seconds_since_epoch) {
    // Far beyond any file time; keeps the conversion to time_t defined.
    constexpr double limit = 1e15;
    // The comparison is negated so that NaN, for which it is false, is refused too.
    if (!(std::fabs(seconds_since_epoch) < limit)) throw std::runtime_error("not a moment in time");
    // A plain cast would cut towards zero and show -0.5 as second 0; floor gives -1, the second it
    // lies in.
    auto local = local_date_time(static_cast<std::time_t>(std::floor(seconds_since_epoch)));
    if (!local) throw std::runtime_error("the time has no local form");
    return display_date(*local);
}

}  // namespace quarn
