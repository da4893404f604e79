#include "app/backup_root_watch.h"

namespace quarn {

namespace fs = std::filesystem;

BackupRootWatch::BackupRootWatch(Clock& clock, WatchFolder watch_folder, std::function<fs::path()> backup_root,
                                 std::function<void()> changed)
    : clock_(clock),
      watch_folder_(std::move(watch_folder)),
      backup_root_(std::move(backup_root)),
      changed_(std::move(changed)) {}

BackupRootWatch::~BackupRootWatch() {
    std::unique_ptr<FolderWatch> watch;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        watch = std::move(watch_);
    }
    // Outside the lock: the debouncer's last run may ask for it.
    watch.reset();
    changes_.reset();
}

void BackupRootWatch::follow() {
    if (!watch_folder_) return;
    std::lock_guard lock(mutex_);
    if (ended_) return;
    if (!changes_) {
        changes_ = std::make_unique<Debouncer>(clock_, 0.5, [this] {
            // A backup folder that did not exist was watched from the nearest folder above it.
            if (watched() != backup_root_()) follow();
            changed_();
        });
    }
    watch_.reset();
    try {
        // Not made here: a folder that is not there yet is watched from the nearest folder above.
        fs::path folder = backup_root_();
        std::error_code error;
        while (!fs::is_directory(folder, error) && folder.has_relative_path()) folder = folder.parent_path();
        watch_ = watch_folder_(folder, [changes = changes_.get()] { changes->poke(); });
        watched_ = watch_ ? folder : fs::path();
    } catch (...) {
        // No watch: the list still follows the jobs and the window's focus.
    }
}

fs::path BackupRootWatch::watched() const {
    std::lock_guard lock(mutex_);
    return watched_;
}

}  // namespace quarn
