#include "support/time_zone.h"

#include <windows.h>

#include <stdexcept>
#include <time.h>

#include "support/environment.h"

namespace quarn::test {

namespace {

// Europe's rule: from the last Sunday of March to the last Sunday of October, one hour ahead.
bool system_zone_is_berlins() {
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    if (::GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return false;
    auto last_sunday_of = [](const SYSTEMTIME& date, WORD month) {
        return date.wMonth == month && date.wDay == 5 && date.wDayOfWeek == 0;
    };
    return zone.Bias == -60 && zone.StandardBias == 0 && zone.DaylightBias == -60 &&
           last_sunday_of(zone.DaylightDate, 3) && last_sunday_of(zone.StandardDate, 10);
}

// Wine hands the Linux TZ the tests were started with on to the process, where the C runtime
// would read it as a rule of its own: every test starts in the system's zone, as on Windows.
const bool started_in_the_system_zone = [] {
    set_environment("TZ", std::nullopt);
    ::_tzset();
    return true;
}();

}  // namespace

// The C runtime reads a TZ rule's offsets but not its daylight-saving dates (it assumes the
// United States'), so Berlin's time comes from the system's zone instead, with TZ removed. Wine
// takes that zone from the Linux TZ the process was started with.
ScopedTimeZone::ScopedTimeZone(const std::string& zone) {
    if (zone == BERLIN_ZONE) {
        if (!system_zone_is_berlins()) {
            throw std::runtime_error(
                "this case needs the system's time zone to be Berlin's (under Wine: start it with TZ=Europe/Berlin)");
        }
        env_.emplace("TZ", std::nullopt);
    } else if (zone == "UTC") {
        env_.emplace("TZ", zone);
    } else {
        throw std::invalid_argument("no such test time zone: " + zone);
    }
    ::_tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    env_.reset();
    ::_tzset();
}

}  // namespace quarn::test
