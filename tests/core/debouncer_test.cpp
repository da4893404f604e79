#include "core/debouncer.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/fakes.h"
#include "support/wait.h"

namespace quarn {
namespace {

TEST(Debouncer, ABurstOfChangesMakesOneRunHalfASecondAfterItsFirstChange) {
    test::FakeClock clock;
    std::atomic<int> runs{0};
    Debouncer changes(clock, 0.5, [&] { ++runs; });
    Debouncer* self = &changes;
    // Three more changes arrive while the first one's wait is under way.
    clock.on_sleep([&](double) {
        if (clock.sleeps().size() == 1) {
            for (int i = 0; i < 3; ++i) self->poke();
        }
    });
    changes.poke();
    ASSERT_TRUE(test::wait_until([&] { return runs == 1; }));
    // A later change is a burst of its own: had the three made a run, this would be the third.
    changes.poke();
    ASSERT_TRUE(test::wait_until([&] { return runs == 2; }));
    EXPECT_EQ(clock.sleeps(), (std::vector<double>{0.5, 0.5}));
}

TEST(Debouncer, ItsEndStopsTheWaitAndNeverRuns) {
    test::FakeClock clock;
    std::atomic<int> runs{0};
    auto changes = std::make_unique<Debouncer>(clock, 0.5, [&] { ++runs; });
    clock.stop_during_sleep(1);
    changes->poke();
    ASSERT_TRUE(test::wait_until([&] { return clock.sleeps().size() == 1; }));
    changes.reset();
    EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace quarn
