#include "core/lock_folder.h"

#include <chrono>
#include <utility>

#include "core/clock.h"
#include "platform/utf8_path.h"

namespace quarn {

namespace {
// How often a waiter looks again while another process holds the file; waits inside the process
// end at once on release instead.
constexpr std::chrono::milliseconds POLL_INTERVAL{10};
}  // namespace

LockUnavailable::LockUnavailable(const std::filesystem::path& folder, const std::error_code& reason)
    : std::runtime_error("No lock can be made in " + utf8_of(folder) + " (" + reason.message() +
                         "): let this user write to that folder, or run as its owner (a run with sudo may have "
                         "left it to root).") {}

LockFolder::Hold::Hold(LockFolder& owner, std::string name, FileLock file)
    : owner_(&owner), name_(std::move(name)), file_(std::move(file)) {}

LockFolder::Hold::Hold(Hold&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), name_(std::move(other.name_)), file_(std::move(other.file_)) {}

void LockFolder::Hold::unlock() {
    if (!owner_) return;
    // The file first: a thread of this process that goes on must find it free.
    file_.reset();
    std::exchange(owner_, nullptr)->release(name_);
}

LockFolder::Hold LockFolder::hold(const std::string& name, std::stop_token stop, const std::function<void()>& waiting) {
    // Told once, before the first wait, and never while the mutex is held.
    bool told = !waiting;
    auto tell = [&] {
        if (told) return;
        told = true;
        waiting();
    };
    {
        std::unique_lock lock(mutex_);
        while (busy_.contains(name)) {
            if (!told) {
                lock.unlock();
                tell();
                lock.lock();
                continue;
            }
            // A release wakes the wait at once; the stop is looked at between polls (see clock.h).
            bool released = released_.wait_for(lock, STOP_POLL_INTERVAL, [&] { return !busy_.contains(name); });
            if (!released && stop.stop_requested()) throw LockWaitStopped();
        }
        busy_.insert(name);
    }
    try {
        return Hold(*this, name, lock_file(name, stop, tell));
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
        std::optional<FileLock> file = try_lock_file(name);
        if (!file) {
            release(name);
            return std::nullopt;
        }
        return Hold(*this, name, std::move(*file));
    } catch (...) {
        release(name);
        throw;
    }
}

std::optional<FileLock> LockFolder::try_lock_file(const std::string& name) {
    std::error_code ignored;
    // A folder that cannot be made shows in the lock file that cannot be opened.
    std::filesystem::create_directories(folder_, ignored);
    try {
        return FileLock::try_lock(folder_ / name);
    } catch (const std::filesystem::filesystem_error& failure) {
        throw LockUnavailable(folder_, failure.code());
    }
}

FileLock LockFolder::lock_file(const std::string& name, const std::stop_token& stop,
                               const std::function<void()>& waiting) {
    for (;;) {
        if (auto file = try_lock_file(name)) return std::move(*file);
        waiting();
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
    } catch (const std::filesystem::filesystem_error& failure) {
        throw LockUnavailable(folder_, failure.code());
    }
}

}  // namespace quarn
