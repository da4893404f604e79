#pragma once
// Runs tasks, which may add more tasks, on a few threads and the calling one. Threads start only
// as a backlog builds up, so a world of a few files needs none.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quarn {

// How many threads a pool starts beside the one that runs it: one per further processor this
// process may use by its affinity mask (none on one), at most seven; beyond that the file system's
// own locks, not the threads, set the pace.
std::size_t pool_helpers();

class WorkPool {
public:
    WorkPool() = default;
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;
    ~WorkPool();

    void add(std::function<void()> task);

    // Works along on this thread until every task, and every task they added, is done; then
    // rethrows the first exception that left a task.
    void run_until_done();

private:
    void start_thread();
    // Takes the next task and runs it with the lock released.
    void run_one(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;  // guards queue_, outstanding_, stopping_, escaped_ and threads_
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::size_t outstanding_ = 0;  // queued or running
    bool stopping_ = false;
    std::exception_ptr escaped_;
    std::vector<std::thread> threads_;
    const std::size_t helpers_ = pool_helpers();  // read once: the mask may change meanwhile
};

}  // namespace quarn
