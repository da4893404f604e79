#include "core/clock.h"

#include <gtest/gtest.h>

#include <future>

namespace quarn {
namespace {

using namespace std::chrono_literals;

// The real sleep: it lasts its length unless its stop is asked, before or during it.
TEST(SystemClock, AWaitLastsItsLengthUnlessItsStopIsAsked) {
    struct Case {
        const char* name;
        double seconds;
        enum { never, before, during } stop;
        bool whole;
    };
    const std::vector<Case> cases = {
        {"a short wait, never stopped", 0.02, Case::never, true},
        {"no wait at all", 0, Case::never, true},
        {"twenty seconds, stopped beforehand", 20, Case::before, false},
        {"no wait, stopped beforehand", 0, Case::before, false},
        {"twenty seconds, stopped by another thread", 20, Case::during, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SystemClock clock;
        std::stop_source stop;
        if (c.stop == Case::before) stop.request_stop();
        auto started = std::chrono::steady_clock::now();
        auto sleeper = std::async(std::launch::async, [&] { return clock.sleep_for(c.seconds, stop.get_token()); });
        // Asked at once: the sleeper may not be waiting yet, and must end either way.
        if (c.stop == Case::during) stop.request_stop();
        ASSERT_EQ(sleeper.wait_for(10s), std::future_status::ready);
        auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(sleeper.get(), c.whole);
        if (c.whole) {
            EXPECT_GE(took, std::chrono::duration<double>(c.seconds));
        }
        EXPECT_LT(took, 5s);
    }
}

}  // namespace
}  // namespace quarn
