#pragma once
// Locks named by their file in one folder, exclusive among the threads of this process and across
// processes. A name is taken inside the process first, so the process's own threads wait on a
// condition and never meet at the file; then the file's advisory lock is taken, polled for while
// another process holds it. Every wait ends when its stop token asks.
#include <condition_variable>
#include <filesystem>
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
        // False when the lock file could not be opened: the name then holds only inside this process.
        bool across_processes() const { return file_.has_value(); }

    private:
        friend LockFolder;
        Hold(LockFolder& owner, std::string name, std::optional<FileLock> file);

        LockFolder* owner_;  // null once released or moved from
        std::string name_;
        std::optional<FileLock> file_;
    };

    // Waits until no thread of this process and no other process holds `name`, then holds it; makes
    // the folder when it is missing. A lock file that cannot be opened (a read-only folder) leaves a
    // hold inside this process only, which is all there was before other processes took part.
    // Throws LockWaitStopped when `stop` asks.
    [[nodiscard]] Hold hold(const std::string& name, std::stop_token stop = {});
    // Holds `name` when nobody holds it now, as hold() does; nothing when somebody does. Never waits.
    [[nodiscard]] std::optional<Hold> try_hold(const std::string& name);
    // True while a thread of this process or another process holds `name`.
    bool is_held(const std::string& name);

private:
    // The file's lock once no other process holds it; std::nullopt when the file cannot be opened.
    std::optional<FileLock> lock_file(const std::string& name, const std::stop_token& stop);
    // One try at the file's lock: false when another process holds it; true otherwise, with `file`
    // empty when the file cannot be opened.
    bool try_lock_file(const std::string& name, std::optional<FileLock>& file);
    void release(const std::string& name);

    std::filesystem::path folder_;
    std::mutex mutex_;  // guards busy_
    std::condition_variable released_;
    std::set<std::string> busy_;  // names that a thread of this process holds or is taking
};

}  // namespace quarn
