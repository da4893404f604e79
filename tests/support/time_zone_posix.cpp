/*
 * Swaps TZ through ScopedEnv, calling tzset after each change so the C library rereads it.
 */
#include "support/time_zone.h"

#include <time.h>

namespace quarn::test {

ScopedTimeZone::ScopedTimeZone(const std::string& zone) {
    env_.emplace("TZ", zone);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    env_.reset();
    ::tzset();
}

}  // namespace quarn::test
