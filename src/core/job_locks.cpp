#include "core/job_locks.h"

namespace quarn {

JobLocks::Hold::Hold(JobLocks& owner, std::string key) : owner_(owner), key_(std::move(key)) {
    std::unique_lock lock(owner_.mutex_);
    owner_.released_.wait(lock, [&] { return !owner_.busy_.contains(key_); });
    owner_.busy_.insert(key_);
}

JobLocks::Hold::~Hold() {
    {
        std::lock_guard lock(owner_.mutex_);
        owner_.busy_.erase(key_);
    }
    owner_.released_.notify_all();
}

bool JobLocks::is_held(const std::string& key) {
    std::lock_guard lock(mutex_);
    return busy_.contains(key);
}

}  // namespace quarn
