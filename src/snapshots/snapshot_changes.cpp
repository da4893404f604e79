#include "snapshots/snapshot_changes.h"

#include <optional>
#include <stdexcept>

#include "snapshots/snapshot_names.h"
#include "snapshots/snapshot_store.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

constexpr const char* RENAME_BUSY = "a backup, restore or export of that world is running";
constexpr const char* DELETE_BUSY = "A job is working on this world; try again when it ends.";

}  // namespace

JobLocks::Hold SnapshotChanges::hold_world(const std::string& folder_name, const char* busy) {
    std::optional<JobLocks::Hold> hold = locks_.try_hold(name_part(folder_name));
    if (!hold) throw std::runtime_error(busy);
    return std::move(*hold);
}

fs::path SnapshotChanges::old_marks() const { return settings_.locations().config_dir / OLD_MARKS_FOLDER_NAME; }

std::string SnapshotChanges::rename(const std::string& old_name, const std::string& new_name) {
    // A backup, restore or export of that world may be reading or pruning this very folder.
    JobLocks::Hold world = hold_world(old_name, RENAME_BUSY);
    // Its pin goes with it before any retention pass can count it unpinned.
    auto pruning = locks_.hold_pruning(stop_);
    return rename_snapshot_or_throw(settings_.get_active_backup_dir(), old_name, new_name, old_marks());
}

void SnapshotChanges::set_pinned(const std::string& folder_name, bool pinned) {
    fs::path root = settings_.get_active_backup_dir();
    // Under the retention pass's lock: a pass under way finishes first, and the next one sees the pin.
    auto pruning = locks_.hold_pruning(stop_);
    listed_snapshot(root, folder_name);
    change_store(StorePlace{root, old_marks()},
                 [&](SnapshotStore& store) { store.snapshots[folder_name].pinned = pinned; });
}

Deleted SnapshotChanges::remove(const std::string& folder_name, bool for_good_allowed) {
    fs::path root = settings_.get_active_backup_dir();
    listed_snapshot(root, folder_name);
    // A backup, restore or export of that world may be reading this very folder.
    JobLocks::Hold world = hold_world(folder_name, DELETE_BUSY);
    auto pruning = locks_.hold_pruning(stop_);
    return delete_snapshot(root, folder_name, for_good_allowed, old_marks());
}

}  // namespace quarn
