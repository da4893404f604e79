/*
 * Checks the pool that runs posted tasks on a fixed number of threads. With one thread, tasks run
 * in the order of posting and an exception ends just its own task; with four, tasks that wait do
 * not hold up the others.
 */
#include "shell/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "support/wait.h"

namespace quarn {
namespace {

TEST(WorkerPool, OneThreadRunsTasksOneAtATimeInOrderAndSurvivesAFailingOne) {
    std::mutex mutex;  // guards order
    std::vector<int> order;
    std::atomic<int> running{0}, most{0};
    {
        WorkerPool queue(1);
        for (int i = 0; i < 20; ++i) {
            queue.post([&, i] {
                int now = ++running;
                most = std::max(most.load(), now);
                if (i == 3) {
                    // Undone before the throw as well; otherwise the next task would count 2
                    // running and the maximum would be wrong.
                    --running;
                    throw std::runtime_error("fails");
                }
                {
                    std::lock_guard lock(mutex);
                    order.push_back(i);
                }
                --running;
            });
        }
        ASSERT_TRUE(test::wait_until([&] {
            std::lock_guard lock(mutex);
            // Twenty tasks less the one that throws.
            return order.size() == 19;
        }));
    }
    EXPECT_EQ(most, 1);
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i) {
        if (i != 3) expected.push_back(i);
    }
    EXPECT_EQ(order, expected);
}

TEST(WorkerPool, SeveralThreadsLetWaitingTasksOverlap) {
    WorkerPool pool(4);
    std::atomic<int> arrived{0};
    std::atomic<bool> release{false};
    for (int i = 0; i < 4; ++i) {
        pool.post([&] {
            ++arrived;
            test::wait_until([&] { return release.load(); });
        });
    }
    // Each task stays until release is set, so the count reaches 4 only when all four are running
    // together.
    EXPECT_TRUE(test::wait_until([&] { return arrived == 4; }));
    release = true;
}

}  // namespace
}  // namespace quarn
