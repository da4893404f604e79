#pragma once
// Watches the entries of a few folders and tells `changed` half a second after the first change
// of a burst. A folder that is not there yet is watched from the nearest folder above it, and the
// watch moves down once it appears; the folders are asked for again after every burst, so a list
// that changes (another backup folder, a world folder added) is followed too.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/clock.h"
#include "core/debouncer.h"
#include "platform/folder_watch.h"

namespace quarn {

class FollowedFolders {
public:
    // Starts watching a folder's entries; nullptr when it cannot. Empty: nothing is watched.
    using WatchFolder =
        std::function<std::unique_ptr<FolderWatch>(const std::filesystem::path&, std::function<void()>)>;

    FollowedFolders(Clock& clock, WatchFolder watch_folder, std::function<std::vector<std::filesystem::path>()> folders,
                    std::function<void()> changed);
    FollowedFolders(const FollowedFolders&) = delete;
    FollowedFolders& operator=(const FollowedFolders&) = delete;
    // Ends the watch; `changed` is not called once it has returned.
    ~FollowedFolders();

    // Watches the folders as they are now (again, when they moved). From any thread.
    void follow();

private:
    // What is watched for the folders as they are now: each one, or the nearest folder above it.
    std::vector<std::filesystem::path> to_watch() const;
    std::vector<std::filesystem::path> watched() const;

    Clock& clock_;
    const WatchFolder watch_folder_;
    const std::function<std::vector<std::filesystem::path>()> folders_;
    const std::function<void()> changed_;
    mutable std::mutex mutex_;                           // guards watches_, watched_, ended_ and the making of changes_
    std::unique_ptr<Debouncer> changes_;                 // made once, under the lock; then only poked
    std::vector<std::unique_ptr<FolderWatch>> watches_;  // poke changes_, so they go first
    std::vector<std::filesystem::path> watched_;
    bool ended_ = false;
};

}  // namespace quarn
