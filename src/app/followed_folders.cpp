#include "app/followed_folders.h"

#include <algorithm>

namespace quarn {

namespace fs = std::filesystem;

FollowedFolders::FollowedFolders(Clock& clock, WatchFolder watch_folder, std::function<std::vector<fs::path>()> folders,
                                 std::function<void()> changed)
    : clock_(clock),
      watch_folder_(std::move(watch_folder)),
      folders_(std::move(folders)),
      changed_(std::move(changed)) {}

FollowedFolders::~FollowedFolders() {
    std::vector<std::unique_ptr<FolderWatch>> watches;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        watches = std::move(watches_);
    }
    // Outside the lock: the debouncer's last run may ask for it.
    watches.clear();
    changes_.reset();
}

std::vector<fs::path> FollowedFolders::to_watch() const {
    std::vector<fs::path> folders;
    try {
        for (fs::path folder : folders_()) {
            // Not made here: a folder that is not there yet is watched from the nearest folder above.
            std::error_code error;
            while (!fs::is_directory(folder, error) && folder.has_relative_path()) folder = folder.parent_path();
            if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
        }
    } catch (...) {
        // The folders could not be told: the ones found so far are watched.
    }
    return folders;
}

void FollowedFolders::follow() {
    if (!watch_folder_) return;
    std::vector<fs::path> folders = to_watch();
    std::lock_guard lock(mutex_);
    if (ended_) return;
    if (!changes_) {
        changes_ = std::make_unique<Debouncer>(clock_, 0.5, [this] {
            // A folder that did not exist was watched from the nearest folder above it. One made
            // while the watch moved down is seen by looking again once the new watch runs.
            for (int moves = 0; moves < 16 && watched() != to_watch(); ++moves) follow();
            changed_();
        });
    }
    watches_.clear();
    watched_.clear();
    for (const fs::path& folder : folders) {
        try {
            auto watch = watch_folder_(folder, [changes = changes_.get()] { changes->poke(); });
            if (watch) watches_.push_back(std::move(watch));
        } catch (...) {
            // Not watched: the page still follows the jobs and the window's focus.
        }
        watched_.push_back(folder);
    }
}

std::vector<fs::path> FollowedFolders::watched() const {
    std::lock_guard lock(mutex_);
    return watched_;
}

}  // namespace quarn
