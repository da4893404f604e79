/*
 * Checks locks that are held by key through files in one folder, together with the separate lock
 * for a pruning pass. Most tests take a hold, start a second taker on another thread, see that it
 * does not finish within 200 ms, then let go and see it finish. The same steps run with one shared
 * JobLocks, with two on the same folder, and with a child process that is killed. Others check
 * that a wait can be stopped, that it is announced once, and that a lock without its file is
 * refused.
 */
#include "core/job_locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "support/child_process.h"
#include "support/read_only_folder.h"
#include "support/sandbox.h"
#include "support/wait.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Two JobLocks on one folder meet only at the lock files, as two processes do; one JobLocks shared
// by two threads meets first inside the process.
class JobLocksTest : public ::testing::Test {
protected:
    // One level below the temporary folder, so that a test can remove it, put a file in its place
    // or keep another file beside it.
    fs::path folder() const { return dir_.path() / "locks"; }

    // Starts holding `key` on another thread and tells whether it got it within a short while.
    static bool holds_soon(std::future<void>& taken) { return taken.wait_for(200ms) == std::future_status::ready; }

private:
    // A member of the fixture, so it outlives the JobLocks and holds that a test body makes.
    test::TempDir dir_;
};

TEST_F(JobLocksTest, AHoldExcludesTheSameKeyInThisProcessAndThroughTheFiles) {
    JobLocks one(folder());
    JobLocks other(folder());
    struct Case {
        const char* what;
        // A reference, because the first case needs the very object that holds the key, not
        // another one on the same folder.
        JobLocks& waiter;
    };
    for (const Case& c : {Case{"another thread, same JobLocks", one}, Case{"another JobLocks on the folder", other}}) {
        SCOPED_TRACE(c.what);
        // An optional lets the hold end in the middle of the round, by reset, while the second
        // taker is still waiting.
        std::optional<JobLocks::Hold> first;
        first.emplace(one, "Farm");
        EXPECT_TRUE(c.waiter.is_held("Farm"));
        EXPECT_FALSE(c.waiter.is_held("Castle"));
        // A try gives nothing while the key is held, and a hold that excludes the rest when it is free.
        EXPECT_FALSE(c.waiter.try_hold("Farm"));
        {
            // Lives only to the end of this block; the try on the same key after it succeeds only
            // because this hold is gone.
            std::optional<JobLocks::Hold> tried = c.waiter.try_hold("Castle");
            ASSERT_TRUE(tried);
            EXPECT_FALSE(one.try_hold("Castle"));
            EXPECT_FALSE(other.try_hold("Castle"));
        }
        // The hold returned here is a temporary that ends with the statement, so Castle is free
        // again for the next case.
        EXPECT_TRUE(one.try_hold("Castle"));

        std::atomic<bool> second_holds{false};
        std::future<void> taken = std::async(std::launch::async, [&] {
            JobLocks::Hold second = c.waiter.hold("Farm");
            second_holds = true;
        });
        EXPECT_FALSE(holds_soon(taken)) << "the second hold waits";
        EXPECT_FALSE(second_holds);
        // Lets the waiter go on. Its own hold ends as its function returns, before the future
        // becomes ready, which is why Farm is free in both objects right after.
        first.reset();
        EXPECT_TRUE(holds_soon(taken));
        EXPECT_FALSE(one.is_held("Farm"));
        EXPECT_FALSE(other.is_held("Farm"));
    }
}

TEST_F(JobLocksTest, KeysThatDifferOnlyInCaseOrLateInALongNameAreApart) {
    JobLocks one(folder());
    JobLocks other(folder());
    // Longer than the 255 characters that common file systems allow in a name, and different from
    // its partner only in the last one. A file name made by cutting the key short would bring the
    // two together.
    std::string long_key(300, 'x');
    std::string long_other = long_key;
    long_other.back() = 'y';
    // Each pair would meet under one shortcut in naming the files: folding case, in ASCII or in
    // Cyrillic, cutting long names, or writing a blank as an underscore.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"Farm", "farm"}, {"Ферма", "ферма"}, {long_key, long_other}, {"a b", "a_b"}};
    for (const auto& [held, free] : pairs) {
        SCOPED_TRACE(held.substr(0, 20));
        JobLocks::Hold hold = one.hold(held);
        EXPECT_TRUE(other.is_held(held));
        EXPECT_FALSE(other.is_held(free));
        JobLocks::Hold beside = other.hold(free);  // would wait for ever if the two shared a file
    }
}

TEST_F(JobLocksTest, OnePruningPassAtATimeAcrossTheFolder) {
    JobLocks one(folder());
    JobLocks other(folder());
    auto pruning = one.hold_pruning();
    JobLocks::Hold world = other.hold("pruning");  // a world of that name is not the pass
    // A future from std::async waits in its destructor until the task ends, and this one is
    // destroyed before the pruning lock above it. The explicit unlock below is therefore needed
    // for the test to end.
    std::future<void> taken = std::async(std::launch::async, [&] { auto second = other.hold_pruning(); });
    EXPECT_FALSE(holds_soon(taken));
    pruning.unlock();
    EXPECT_TRUE(holds_soon(taken));
}

TEST_F(JobLocksTest, AWaitEndsWhenItsStopTokenAsks) {
    JobLocks one(folder());
    JobLocks other(folder());
    JobLocks::Hold held = one.hold("Farm");
    auto pruning = one.hold_pruning();
    struct Case {
        const char* what;
        std::function<void(std::stop_token)> wait;
    };
    // The three places where a taker can wait: inside the process, at a key's file, and at the
    // lock of the pruning pass.
    const std::vector<Case> cases = {
        {"same JobLocks", [&](std::stop_token stop) { JobLocks::Hold h = one.hold("Farm", stop); }},
        {"through the file", [&](std::stop_token stop) { JobLocks::Hold h = other.hold("Farm", stop); }},
        {"pruning", [&](std::stop_token stop) { auto h = other.hold_pruning(stop); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New for each case, since a stop request cannot be taken back.
        std::stop_source stop;
        std::future<void> waiting = std::async(std::launch::async, [&] { c.wait(stop.get_token()); });
        EXPECT_FALSE(holds_soon(waiting));
        stop.request_stop();
        ASSERT_TRUE(holds_soon(waiting));
        // What was thrown on the other thread is kept in the future and thrown again here by
        // get().
        EXPECT_THROW(waiting.get(), LockWaitStopped);
    }
    // The waits that were given up have not disturbed the hold they waited for.
    EXPECT_TRUE(other.is_held("Farm"));
}

TEST_F(JobLocksTest, ALockThatCannotBeTakenFailsNamingItsFolderAndNeverHoldsInsideTheProcessOnly) {
    enum class Cause { file_in_the_way, read_only_folder };
    for (Cause cause : {Cause::file_in_the_way, Cause::read_only_folder}) {
        SCOPED_TRACE(static_cast<int>(cause));
        // Clears what the round before left at this path: the first leaves a file there, and the
        // second needs a folder.
        fs::remove_all(folder());
        std::optional<test::ReadOnlyFolder> read_only;
        if (cause == Cause::file_in_the_way) test::write_file(folder(), "a file in the way");
        if (cause == Cause::read_only_folder) {
            fs::create_directories(folder());
            // Made before the folder turned read-only: its lock still works.
            {
                JobLocks earlier(folder());  // outlives its hold, as every owner of locks must
                JobLocks::Hold made = earlier.hold("Made before");
            }
            if (!read_only.emplace(folder()).holding()) continue;  // this system cannot refuse writes there
        }
        // Made outside the try below, because a folder that cannot hold locks is to be reported by
        // the hold and not by the constructor.
        JobLocks locks(folder());
        const std::vector<std::pair<const char*, std::function<void()>>> takers = {
            {"a world", [&] { JobLocks::Hold hold = locks.hold("Farm"); }},
            {"the pruning pass", [&] { auto hold = locks.hold_pruning(); }},
        };
        for (const auto& [what, take] : takers) {
            SCOPED_TRACE(what);
            try {
                take();
                ADD_FAILURE() << "held without its file";
            } catch (const LockUnavailable& failure) {
                std::string text = failure.what();
                EXPECT_TRUE(text.starts_with("No lock can be made in " + folder().string() + " (")) << text;
                EXPECT_NE(text.find("let this user write to that folder"), std::string::npos) << text;
            }
        }
        // A key marked as held inside the process before its file failed, and not unmarked, would
        // show here.
        EXPECT_FALSE(locks.is_held("Farm")) << "a failed hold leaves nothing held";
        if (cause == Cause::read_only_folder) {
            JobLocks other(folder());
            JobLocks::Hold made = locks.hold("Made before");
            EXPECT_TRUE(other.is_held("Made before"));
        }
    }
}

TEST_F(JobLocksTest, AHoldThatMustWaitSaysSoOnceAndOneThatNeedNotSaysNothing) {
    JobLocks one(folder());
    JobLocks other(folder());
    // Counts the calls of the function given to hold, which is called only when the key is not
    // free at once.
    int told = 0;
    {
        JobLocks::Hold free = one.hold("Farm", {}, [&] { ++told; });
    }
    EXPECT_EQ(told, 0);
    // The first waiter meets the hold inside the process, the second at the lock file; both must
    // tell of the wait.
    for (JobLocks* waiter : {&one, &other}) {
        std::optional<JobLocks::Hold> first(std::in_place, one, "Farm");
        std::atomic<int> waits{0};
        std::future<void> taken =
            std::async(std::launch::async, [&] { JobLocks::Hold second = waiter->hold("Farm", {}, [&] { ++waits; }); });
        // Makes sure that the second taker has found the key held before it is let go. Otherwise
        // it might come late, find the key free and never tell.
        ASSERT_TRUE(test::wait_until([&] { return waits.load() == 1; }));
        EXPECT_FALSE(holds_soon(taken));
        first.reset();
        EXPECT_TRUE(holds_soon(taken));
        // Still one after more than 200 ms of waiting, so the message is not repeated while the
        // wait goes on.
        EXPECT_EQ(waits.load(), 1);
    }
}

// A real process holds the lock, then dies without letting go: the system ends its lock with it.
TEST_F(JobLocksTest, AHoldOfAnotherProcessIsSeenAndEndsWhenThatProcessIsKilled) {
    // The child is given this path, and the test goes on only when the file exists, taking that as
    // the sign that Farm is held.
    fs::path ready = folder().parent_path() / "ready";
    std::optional<test::ChildProcess> holder;
    holder.emplace(QUARN_LOCK_HOLDER_PATH,
                   std::vector<std::string>{QUARN_LOCK_HOLDER_PATH, folder().string(), "Farm", ready.string()});
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(ready); }));

    JobLocks locks(folder());
    EXPECT_TRUE(locks.is_held("Farm"));
    EXPECT_FALSE(locks.is_held("Castle"));
    EXPECT_FALSE(locks.try_hold("Farm"));
    std::future<void> taken = std::async(std::launch::async, [&] { JobLocks::Hold mine = locks.hold("Farm"); });
    EXPECT_FALSE(holds_soon(taken));

    holder.reset();  // killed
    // The lock comes free only with the end of another process, so up to ten seconds are allowed
    // instead of the usual 200 ms.
    EXPECT_TRUE(taken.wait_for(10s) == std::future_status::ready);
    EXPECT_FALSE(locks.is_held("Farm"));
}

}  // namespace
}  // namespace quarn
