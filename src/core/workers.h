#pragma once
// Background job threads. Each job runs detached; the set only counts them so that the command
// line (and a test's teardown) can wait until every started job has ended.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace quarn {

class Workers {
public:
    // Starts `job` on a new detached thread. An exception leaving `job` is swallowed.
    // Throws std::system_error when no thread can be started.
    void start(std::function<void()> job);
    // Blocks until no started job is running any more.
    void wait_idle();
    std::size_t running() const;

private:
    void finished();

    mutable std::mutex mutex_;  // guards running_
    std::condition_variable idle_;
    std::size_t running_ = 0;
};

}  // namespace quarn
