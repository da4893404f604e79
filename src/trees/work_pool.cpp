/*
 * One mutex and one condition variable serve the queue, the helper threads and the thread inside
 * run_until_done. A task counts in outstanding_ from add until its body has ended, so tasks it
 * adds meanwhile keep the count above zero. Helpers wait between tasks until the destructor sets
 * stopping_.
 */
#include "trees/work_pool.h"

#include <algorithm>
#include <system_error>

#include "platform/cpu_count.h"

namespace quarn {

std::size_t pool_helpers() { return std::clamp<std::size_t>(usable_cpu_count(), 1, 8) - 1; }

WorkPool::~WorkPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void WorkPool::add(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        ++outstanding_;
        // The first waiting task starts no thread; a second one behind it does, while fewer than
        // helpers_ exist.
        if (queue_.size() > 1 && threads_.size() < helpers_) start_thread();
    }
    ready_.notify_one();
}

void WorkPool::run_until_done() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, [this] { return !queue_.empty() || outstanding_ == 0; });
        if (queue_.empty()) break;
        run_one(lock);
    }
    if (escaped_) std::rethrow_exception(escaped_);
}

void WorkPool::start_thread() {
    try {
        threads_.emplace_back([this] {
            std::unique_lock lock(mutex_);
            for (;;) {
                ready_.wait(lock, [this] { return !queue_.empty() || stopping_; });
                // An empty queue here means stopping_ is set; tasks still queued at that moment
                // are run first.
                if (queue_.empty()) return;
                run_one(lock);
            }
        });
    } catch (const std::system_error&) {
        // No more threads: the ones there are do the work.
    }
}

void WorkPool::run_one(std::unique_lock<std::mutex>& lock) {
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    std::exception_ptr escaped;
    try {
        task();
    } catch (...) {
        escaped = std::current_exception();
    }
    lock.lock();
    if (escaped && !escaped_) escaped_ = escaped;
    if (--outstanding_ == 0) ready_.notify_all();
}

}  // namespace quarn
