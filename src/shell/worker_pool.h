#pragma once
// A fixed set of threads that run posted tasks in order of posting. With one thread it is a
// serial queue: tasks then run one at a time.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quarn {

class WorkerPool {
public:
    // Throws std::system_error when the threads cannot be started.
    explicit WorkerPool(std::size_t threads);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Lets the running tasks finish, drops the waiting ones and joins the threads.
    ~WorkerPool();

    // Queues `task`; an exception leaving it is swallowed.
    void post(std::function<void()> task);

private:
    void serve();

    std::mutex mutex_;  // guards queue_ and stopping_
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace quarn
