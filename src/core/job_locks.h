#pragma once
// Keeps two jobs on the same world from running at once, in this process and in any other that
// shares the settings folder (the desktop program and any number of `quarn`). Jobs are keyed by
// the world's safe name, which is also the name part of its snapshot folders, so a backup, a
// restore and an export of that world's snapshots all meet on the same key.
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "core/lock_folder.h"

namespace quarn {

class JobLocks {
public:
    // `folder` holds one lock file per key ever held; the files are kept, only their locks matter.
    explicit JobLocks(std::filesystem::path folder) : locks_(std::move(folder)) {}

    // Held for the length of one job; releasing it lets the next job on that key go on.
    class Hold {
    public:
        // Waits until no other job holds `key`; throws LockWaitStopped when `stop` asks first.
        Hold(JobLocks& owner, const std::string& key, std::stop_token stop = {});
        Hold(Hold&&) = default;
        Hold& operator=(const Hold&) = delete;

    private:
        friend JobLocks;
        explicit Hold(LockFolder::Hold held) : held_(std::move(held)) {}

        LockFolder::Hold held_;
    };

    // Waits until no other job holds `key`, then holds it.
    [[nodiscard]] Hold hold(const std::string& key, std::stop_token stop = {}) {
        return Hold(*this, key, std::move(stop));
    }
    // Holds `key` when no job holds it now; nothing when one does. Never waits, so a caller that
    // must not wait acts only while it holds the key, never on a look taken before.
    [[nodiscard]] std::optional<Hold> try_hold(const std::string& key);
    // True while some job holds `key` (a snapshot folder of that world may be half-written or in use).
    bool is_held(const std::string& key);
    // One retention pass at a time over the backup root: two passes deleting the same folder trip
    // each other up on Windows, where a deleted entry lingers while another thread looks at it, and
    // a pass in another process must not count a folder that this one is deleting. Pins, renames and
    // deletes take it too, so a pass never counts a snapshot whose pin is being written.
    [[nodiscard]] LockFolder::Hold hold_pruning(std::stop_token stop = {});

private:
    LockFolder locks_;  // guards each world's snapshot folders, and the retention pass
};

}  // namespace quarn
