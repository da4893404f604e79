#pragma once
// Sets the process's time zone (TZ) for the lifetime of the object; local-time conversions follow it.
#include <time.h>

#include <optional>
#include <string>

#include "support/sandbox.h"

namespace quarn::test {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& zone) {
        env_.emplace("TZ", zone);
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
    ~ScopedTimeZone() {
        env_.reset();
        ::tzset();
    }

private:
    std::optional<ScopedEnv> env_;
};

// Central European time with its daylight-saving rule, written out so no time-zone database is needed.
inline constexpr const char* berlin_zone = "CET-1CEST,M3.5.0,M10.5.0/3";

}  // namespace quarn::test
