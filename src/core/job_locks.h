#pragma once
// Keeps two jobs on the same world from running at once, in this process and in any other that
// shares the settings folder (the desktop program and any number of `quarn`). Jobs are keyed by
// the name part of the world's snapshot folders (its display name's safe name), so a backup, a
// restore and an export of that world's snapshots all meet on the same name part. A lock that
// cannot be taken (its file cannot be made) throws LockUnavailable: no job goes on unguarded.
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/lock_folder.h"

namespace quarn {

// What a job shows while another job on its world (in this process or another) keeps it waiting.
inline constexpr std::string_view WAITING_FOR_JOB_LINE = "Waiting for another job on this world to end...";

class JobLocks {
public:
    // `folder` holds one lock file per name part ever held; the files are kept, only their locks matter.
    explicit JobLocks(std::filesystem::path folder) : locks_(std::move(folder)) {}

    // Held for the length of one job; releasing it lets the next job on that name part go on.
    class Hold {
    public:
        // Waits until no other job holds `name_part`; throws LockWaitStopped when `stop` asks first.
        // `waiting`, when given, runs once before the wait, should another job hold it.
        Hold(JobLocks& owner, const std::string& name_part, std::stop_token stop = {},
             const std::function<void()>& waiting = {});
        Hold(Hold&&) = default;
        Hold& operator=(const Hold&) = delete;

    private:
        friend JobLocks;
        explicit Hold(LockFolder::Hold held) : held_(std::move(held)) {}

        LockFolder::Hold held_;
    };

    // Waits until no other job holds `name_part`, then holds it.
    [[nodiscard]] Hold hold(const std::string& name_part, std::stop_token stop = {},
                            const std::function<void()>& waiting = {}) {
        return Hold(*this, name_part, std::move(stop), waiting);
    }
    // Holds `name_part` when no job holds it now; nothing when one does. Never waits, so a caller
    // that must not wait acts only while it holds it, never on a look taken before.
    [[nodiscard]] std::optional<Hold> try_hold(const std::string& name_part);
    // True while some job holds `name_part` (a snapshot folder of that world may be half-written or
    // in use).
    bool is_held(const std::string& name_part);
    // One retention pass at a time over the backup root: two passes deleting the same folder trip
    // each other up on Windows, where a deleted entry lingers while another thread looks at it, and
    // a pass in another process must not count a folder that this one is deleting. Pins, renames and
    // deletes take it too, so a pass never counts a snapshot whose pin is being written.
    [[nodiscard]] LockFolder::Hold hold_pruning(std::stop_token stop = {});
    // The same when nobody holds it now; nothing when somebody does. Never waits.
    [[nodiscard]] std::optional<LockFolder::Hold> try_hold_pruning();

private:
    LockFolder locks_;  // guards each world's snapshot folders, and the retention pass
};

}  // namespace quarn
