#pragma once
// What a user changes about the snapshots of the active backup root (rename, pin, unpin, delete),
// each under the locks it needs. A change that would meet a job on the same world is refused at
// once rather than waiting: it holds that world's lock for as long as it acts, so no job can start
// in between.
#include <filesystem>
#include <stop_token>
#include <string>

#include "core/job_locks.h"
#include "core/settings_store.h"
#include "snapshots/catalogue.h"

namespace quarn {

class SnapshotChanges {
public:
    // `stop` ends the wait for the pruning lock.
    SnapshotChanges(SettingsStore& settings, JobLocks& locks, std::stop_token stop)
        : settings_(settings), locks_(locks), stop_(std::move(stop)) {}

    // Renames a snapshot (rename_snapshot_or_throw), its pin and mark with it; gives the new folder
    // name. Throws std::runtime_error with the reason when nothing was renamed.
    std::string rename(const std::string& old_name, const std::string& new_name);
    // Pins or unpins a listed snapshot; throws when the name is no snapshot folder.
    void set_pinned(const std::string& folder_name, bool pinned);
    // Deletes a listed snapshot (delete_snapshot). Throws when it is no snapshot folder, a job
    // works on its world, or it could not be deleted.
    Deleted remove(const std::string& folder_name, bool for_good_allowed);

private:
    // The world's lock of `folder_name`, or std::runtime_error `busy` when a job holds it.
    JobLocks::Hold hold_world(const std::string& folder_name, const char* busy);
    std::filesystem::path old_marks() const;  // where older versions kept check marks

    SettingsStore& settings_;
    JobLocks& locks_;
    std::stop_token stop_;
};

}  // namespace quarn
