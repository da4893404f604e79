#include "core/workers.h"

#include <thread>

namespace quarn {

void Workers::start(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        ++running_;
    }
    try {
        std::thread([this, job = std::move(job)] {
            try {
                job();
            } catch (...) {
                // A job turns its own failures into status lines; nothing may end the process.
            }
            finished();
        }).detach();
    } catch (...) {
        finished();
        throw;
    }
}

void Workers::finished() {
    std::lock_guard lock(mutex_);
    --running_;
    if (running_ == 0) idle_.notify_all();
}

void Workers::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
}

std::size_t Workers::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

}  // namespace quarn
