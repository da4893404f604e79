#pragma once
// The world check of one snapshot of the backup root, its result noted in the store beside the
// snapshots, so that the list shows every check ever made, not only the one after its backup.
#include <filesystem>
#include <stop_token>
#include <string>

#include "core/clock.h"
#include "core/job_locks.h"
#include "snapshots/world_check.h"

namespace quarn {

// Where a snapshot is and what notes its check.
struct SnapshotPlace {
    std::filesystem::path backup_root;
    std::filesystem::path config_dir;  // the settings folder (its older check marks)
    std::string name;                  // the snapshot folder's name
};

// Checks the listed snapshot (std::runtime_error "Snapshot not found: NAME" for any other name)
// and notes the result with the clock's time, under the pruning lock. A store that cannot be read
// or written keeps what it had; the result is given all the same.
WorldCheck check_snapshot(const SnapshotPlace& place, JobLocks& locks, Clock& clock, std::stop_token stop);

// The sentence the restore's refusal and the page's confirmation say of a snapshot that failed.
std::string failed_check_text(const WorldCheck& check);

}  // namespace quarn
