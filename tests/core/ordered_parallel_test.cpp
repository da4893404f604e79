/*
 * Checks that ordered_parallel makes results on several threads yet hands them to the consumer in
 * index order, with a limited number in flight. The callbacks record what they see in a Census and
 * in vectors, which are compared once the call has returned. The second test throws from either
 * callback and checks where the work stopped.
 */
#include "core/ordered_parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace quarn {
namespace {

// Counts results that exist at once: made (or being made) and not yet consumed.
struct Census {
    std::atomic<int> alive{0};
    std::atomic<int> most{0};
    // Calls of produce now running; the failure test expects zero once ordered_parallel has
    // returned.
    std::atomic<int> producing{0};
    void made() {
        int now = ++alive;
        // Raises `most` to `now` unless it is already as high. A failed exchange reloads `seen`:
        // with now 5 and seen 3, if another thread stores 6 first, seen becomes 6 and the loop
        // ends without lowering the record.
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {}
    }
};

TEST(OrderedParallel, ConsumesEveryResultInOrderWithinTheWindow) {
    for (std::size_t threads : {1u, 3u, 8u}) {
        Census census;
        std::vector<std::size_t> seen;
        ordered_parallel<std::size_t>(
            500, threads, 2 * threads,
            [&](std::size_t i) {
                // Counted before the result is returned, so a result still being made takes up
                // room in the window too.
                census.made();
                return i * i;
            },
            [&](std::size_t i, std::size_t square) {
                EXPECT_EQ(square, i * i);
                // A plain vector without a lock, which works because the consumer's calls must not
                // overlap.
                seen.push_back(i);
                --census.alive;
            });
        ASSERT_EQ(seen.size(), 500u);
        for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i);
        EXPECT_LE(census.most, static_cast<int>(2 * threads)) << threads;
    }
}

TEST(OrderedParallel, AFailureArrivesInItsTurnAndStopsTheRest) {
    struct Case {
        const char* what;
        bool fail_in_produce;
    };
    for (const Case& c : {Case{"produce", true}, Case{"consume", false}}) {
        Census census;
        std::atomic<std::size_t> highest_started{0};
        std::vector<std::size_t> consumed;
        try {
            ordered_parallel<int>(
                10'000, 4, 8,
                [&](std::size_t i) {
                    ++census.producing;
                    std::size_t seen = highest_started;
                    while (i > seen && !highest_started.compare_exchange_weak(seen, i)) {}
                    // Lowered before the throw below, so the failing call does not leave the count
                    // at one.
                    --census.producing;
                    if (c.fail_in_produce && i == 100) throw std::runtime_error("broken 100");
                    return 0;
                },
                [&](std::size_t i, int) {
                    if (!c.fail_in_produce && i == 100) throw std::runtime_error("broken 100");
                    consumed.push_back(i);
                });
            ADD_FAILURE() << c.what << ": no failure came out";
        } catch (const std::runtime_error& failure) {
            EXPECT_STREQ(failure.what(), "broken 100");
        }
        EXPECT_EQ(consumed.size(), 100u) << c.what;            // everything before the failure, nothing after
        // The window is 8 and item 100 fails, so the highest index that may have been started is
        // 108.
        EXPECT_LT(highest_started, 100u + 8u + 1u) << c.what;  // no more than the window beyond it was started
        EXPECT_EQ(census.producing, 0) << c.what;              // every thread had ended
    }
}

}  // namespace
}  // namespace quarn
