#include "platform/local_time.h"

#include <chrono>
#include <ctime>

namespace quarn {

namespace {

// The runtime converts nothing before 1970. For those moments its zone's standard offset stands
// for the local time then: the system knows no daylight-saving rules that far back.
long seconds_west_of_utc() {
    ::_tzset();
    return _timezone;
}

std::tm calendar_of(std::chrono::sys_seconds moment) {
    using namespace std::chrono;
    const sys_days day = floor<days>(moment);
    const year_month_day date(day);
    const hh_mm_ss<seconds> time(moment - day);
    std::tm calendar{};
    calendar.tm_year = static_cast<int>(date.year()) - 1900;
    calendar.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
    calendar.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
    calendar.tm_hour = static_cast<int>(time.hours().count());
    calendar.tm_min = static_cast<int>(time.minutes().count());
    calendar.tm_sec = static_cast<int>(time.seconds().count());
    calendar.tm_wday = static_cast<int>(weekday(day).c_encoding());
    calendar.tm_yday = static_cast<int>((day - sys_days(date.year() / January / 1)).count());
    return calendar;
}

// The moment of a calendar time taken as UTC; fields out of range carry over, as with mktime.
std::time_t utc_moment_of(const std::tm& calendar) {
    using namespace std::chrono;
    const year_month month = year(calendar.tm_year + 1900) / January + months(calendar.tm_mon);
    const sys_days day = sys_days(month / 1) + days(calendar.tm_mday - 1);
    const seconds since_epoch =
        day.time_since_epoch() + hours(calendar.tm_hour) + minutes(calendar.tm_min) + seconds(calendar.tm_sec);
    return static_cast<std::time_t>(since_epoch.count());
}

}  // namespace

// The C runtime's conversions follow the system's time zone (or TZ, when set).
std::optional<std::tm> to_local_time(std::time_t moment) {
    std::tm local{};
    if (moment >= 0) {
        if (::localtime_s(&local, &moment) != 0) return std::nullopt;
        return local;
    }
    return calendar_of(std::chrono::sys_seconds(std::chrono::seconds(moment - seconds_west_of_utc())));
}

std::optional<std::time_t> from_local_time(std::tm local) {
    local.tm_isdst = -1;
    std::tm calendar = local;
    std::time_t moment = std::mktime(&local);
    if (moment != static_cast<std::time_t>(-1)) return moment;
    // Before 1970, or -1 itself.
    std::time_t before = utc_moment_of(calendar) + seconds_west_of_utc();
    if (before < 0) return before;
    return std::nullopt;
}

}  // namespace quarn
