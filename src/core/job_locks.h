#pragma once
// Keeps two jobs on the same world from running at once. Jobs are keyed by the world's safe name,
// which is also the name part of its snapshot folders, so a backup, a restore and an export of
// that world's snapshots all meet on the same key.
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

namespace quarn {

class JobLocks {
public:
    // Held for the length of one job; releasing it lets the next job on that key go on.
    class Hold {
    public:
        Hold(JobLocks& owner, std::string key);
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();

    private:
        JobLocks& owner_;
        std::string key_;
    };

    // Waits until no other job holds `key`, then holds it.
    [[nodiscard]] Hold hold(const std::string& key) { return Hold(*this, key); }
    // True while some job holds `key` (a snapshot folder of that world may be half-written or in use).
    bool is_held(const std::string& key);
    // One retention pass at a time over the backup root: two passes deleting the same folder trip
    // each other up on Windows, where a deleted entry lingers while another thread looks at it.
    [[nodiscard]] std::unique_lock<std::mutex> hold_pruning() { return std::unique_lock(pruning_); }

private:
    std::mutex pruning_;  // guards deleting snapshot folders beyond the limit
    std::mutex mutex_;  // guards busy_
    std::condition_variable released_;
    std::set<std::string> busy_;
};

}  // namespace quarn
