/*
 * Checks one listed snapshot's world and notes the result in the store. The lookup comes first and
 * its error reaches the caller; trouble with the store or the lock afterwards does not.
 */
#include "snapshots/snapshot_check.h"

#include "snapshots/catalogue.h"
#include "snapshots/full_check.h"
#include "snapshots/snapshot_store.h"

namespace quarn {

WorldCheck check_snapshot(const SnapshotPlace& place, JobLocks& locks, Clock& clock, std::stop_token stop) {
    WorldCheck check = check_world_folder(listed_snapshot(place.backup_root, place.name));
    const StorePlace store_place{place.backup_root, place.config_dir / OLD_MARKS_FOLDER_NAME};
    // What a full check found stays found: a lighter look, which reads no table, cannot clear it.
    auto keep_full_failure = [&](const SnapshotFacts& facts) {
        std::string failure = full_check_failure(facts);
        if (check.whole && !failure.empty()) check = WorldCheck{false, failure, {}};
    };
    try {
        // Read before the lock is taken, so that an earlier full failure counts even when noting
        // fails below. The same test runs again under the lock, since the facts may have changed
        // meanwhile.
        keep_full_failure(read_store(store_place).facts_of(place.name));
    } catch (const StoreUnreadable&) {}
    try {
        auto pruning = locks.hold_pruning(stop);
        change_store(store_place, [&](SnapshotStore& store) {
            SnapshotFacts& facts = store.snapshots[place.name];
            keep_full_failure(facts);
            // An empty reason records a pass, which retention reads as a good snapshot.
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
