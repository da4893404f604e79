#pragma once
// Locks named by their file in one folder, exclusive among the threads of this process and across
// processes. A name is taken inside the process first, so the process's own threads wait on a
// condition and never meet at the file; then the file's advisory lock is taken, polled for while
// another process holds it. Every wait ends when its stop token asks. A lock whose file cannot be
// made or opened is a failure, never a hold inside this process only: another process could not
// see it, and its job would meet this one.
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>

#include "platform/file_lock.h"

namespace quarn {

// A wait for a lock that ended because its stop token asked it to.
class LockWaitStopped : public std::runtime_error {
public:
    LockWaitStopped() : std::runtime_error("stopped while waiting for a lock") {}
};

// A lock file that cannot be made or opened (a folder this user may not write, as one that a run
// with sudo left to root): names the folder, the system's reason and what to do.
class LockUnavailable : public std::runtime_error {
public:
    LockUnavailable(const std::filesystem::path& folder, const std::error_code& reason);
};

class LockFolder {
public:
    explicit LockFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
    LockFolder(const LockFolder&) = delete;
    LockFolder& operator=(const LockFolder&) = delete;

    // One name, held until the object goes or unlock() is called.
    class Hold {
    public:
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&&) = delete;
        ~Hold() { unlock(); }
        void unlock();

    private:
        friend LockFolder;
        Hold(LockFolder& owner, std::string name, FileLock file);

        LockFolder* owner_;  // null once released or moved from
        std::string name_;
        std::optional<FileLock> file_;  // empty once released
    };

    // Waits until no thread of this process and no other process holds `name`, then holds it; makes
    // the folder when it is missing. Throws LockUnavailable when the lock file cannot be made or
    // opened, LockWaitStopped when `stop` asks. `waiting`, when given, runs once before the first
    // wait, should another thread or process hold `name`.
    [[nodiscard]] Hold hold(const std::string& name, std::stop_token stop = {},
                            const std::function<void()>& waiting = {});
    // Holds `name` when nobody holds it now, as hold() does; nothing when somebody does. Never waits.
    // Throws LockUnavailable as hold() does.
    [[nodiscard]] std::optional<Hold> try_hold(const std::string& name);
    // True while a thread of this process or another process holds `name`. Throws LockUnavailable
    // when its file is there but cannot be opened: whether someone holds it cannot be told.
    bool is_held(const std::string& name);

private:
    // The file's lock once no other process holds it.
    FileLock lock_file(const std::string& name, const std::stop_token& stop, const std::function<void()>& waiting);
    // One try at the file's lock: nothing when another process holds it. Throws LockUnavailable
    // when the file cannot be made or opened.
    std::optional<FileLock> try_lock_file(const std::string& name);
    void release(const std::string& name);

    std::filesystem::path folder_;
    std::mutex mutex_;  // guards busy_
    std::condition_variable released_;
    std::set<std::string> busy_;  // names that a thread of this process holds or is taking
};

}  // namespace quarn
