#include "core/lock_folder.h"

#include <chrono>
#include <utility>

#include "core/clock.h"

namespace quarn {

namespace {
// How often a waiter looks again while another process holds the file; waits inside the process
// end at once on release instead.
constexpr std::chrono::milliseconds POLL_INTERVAL{10};
}  // namespace

LockFolder::Hold::Hold(LockFolder& owner, std::string name, std::optional<FileLock> file)
    : owner_(&owner), name_(std::move(name)), file_(std::move(file)) {}

LockFolder::Hold::Hold(Hold&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), name_(std::move(other.name_)), file_(std::move(other.file_)) {}

void LockFolder::Hold::unlock() {
    if (!owner_) return;
    // The file first: a thread of this process that goes on must find it free.
    file_.reset();
    std::exchange(owner_, nullptr)->release(name_);
}

LockFolder::Hold LockFolder::hold(const std::string& name, std::stop_token stop) {
    {
        std::unique_lock lock(mutex_);
        // A release wakes the wait at once; the stop is looked at between polls (see clock.h).
        while (!released_.wait_for(lock, STOP_POLL_INTERVAL, [&] { return !busy_.contains(name); })) {
            if (stop.stop_requested()) throw LockWaitStopped();
        }
        busy_.insert(name);
    }
    try {
        return Hold(*this, name, lock_file(name, stop));
    } catch (...) {
        release(name);
        throw;
    }
}

std::optional<LockFolder::Hold> LockFolder::try_hold(const std::string& name) {
    {
        std::lock_guard lock(mutex_);
        if (busy_.contains(name)) return std::nullopt;
        busy_.insert(name);
    }
    try {
        std::optional<FileLock> file;
        if (!try_lock_file(name, file)) {
            release(name);
            return std::nullopt;
        }
        return Hold(*this, name, std::move(file));
    } catch (...) {
        release(name);
        throw;
    }
}

bool LockFolder::try_lock_file(const std::string& name, std::optional<FileLock>& file) {
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    try {
        file = FileLock::try_lock(folder_ / name);
        return file.has_value();
    } catch (const std::filesystem::filesystem_error&) {
        file.reset();
        return true;
    }
}

std::optional<FileLock> LockFolder::lock_file(const std::string& name, const std::stop_token& stop) {
    for (std::optional<FileLock> file;;) {
        if (try_lock_file(name, file)) return file;
        std::unique_lock lock(mutex_);
        released_.wait_for(lock, POLL_INTERVAL);
        if (stop.stop_requested()) throw LockWaitStopped();
    }
}

void LockFolder::release(const std::string& name) {
    {
        std::lock_guard lock(mutex_);
        busy_.erase(name);
    }
    released_.notify_all();
}

bool LockFolder::is_held(const std::string& name) {
    {
        std::lock_guard lock(mutex_);
        if (busy_.contains(name)) return true;
    }
    try {
        return FileLock::is_locked(folder_ / name);
    } catch (const std::filesystem::filesystem_error&) {
        // Nobody can hold a file that cannot be opened.
        return false;
    }
}

}  // namespace quarn
