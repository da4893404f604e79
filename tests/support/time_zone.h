#pragma once
// Sets the process's time zone for the lifetime of the object; local-time conversions follow it.
#include <optional>
#include <string>

#include "support/sandbox.h"

namespace quarn::test {

// Central European time with its daylight-saving rule, written out so no time-zone database is needed.
inline constexpr const char* BERLIN_ZONE = "CET-1CEST,M3.5.0,M10.5.0/3";

class ScopedTimeZone {
public:
    // `zone` is "UTC" or `BERLIN_ZONE`, as a POSIX TZ rule.
    explicit ScopedTimeZone(const std::string& zone);
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
    ~ScopedTimeZone();

private:
    std::optional<ScopedEnv> env_;
};

}  // namespace quarn::test
