#include "snapshots/snapshot_check.h"

#include "snapshots/catalogue.h"
#include "snapshots/snapshot_store.h"

namespace quarn {

WorldCheck check_snapshot(const SnapshotPlace& place, JobLocks& locks, Clock& clock, std::stop_token stop) {
    WorldCheck check = check_world_folder(listed_snapshot(place.backup_root, place.name));
    try {
        auto pruning = locks.hold_pruning(stop);
        change_store(StorePlace{place.backup_root, place.config_dir / OLD_MARKS_FOLDER_NAME},
                     [&](SnapshotStore& store) {
                         SnapshotFacts& facts = store.snapshots[place.name];
                         facts.check = check.whole ? std::string() : check.reason;
                         facts.checked_at = clock.now_seconds();
                     });
    } catch (const std::exception&) {
        // Unnoted, the check still decides what follows.
    }
    return check;
}

std::string failed_check_text(const WorldCheck& check) {
    return "This snapshot failed its check: " + check.reason + ".";
}

}  // namespace quarn
