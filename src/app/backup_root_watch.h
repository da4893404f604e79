#pragma once
// Keeps the page's list true: watches the backup root's entries and tells `changed` half a second
// after the first change of a burst. A folder that is not there yet is watched from the nearest
// folder above it, and the watch moves down once it appears.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "core/clock.h"
#include "core/debouncer.h"
#include "platform/folder_watch.h"

namespace quarn {

class BackupRootWatch {
public:
    // Starts watching a folder's entries; nullptr when it cannot. Empty: nothing is watched.
    using WatchFolder =
        std::function<std::unique_ptr<FolderWatch>(const std::filesystem::path&, std::function<void()>)>;

    BackupRootWatch(Clock& clock, WatchFolder watch_folder, std::function<std::filesystem::path()> backup_root,
                    std::function<void()> changed);
    BackupRootWatch(const BackupRootWatch&) = delete;
    BackupRootWatch& operator=(const BackupRootWatch&) = delete;
    // Ends the watch; `changed` is not called once it has returned.
    ~BackupRootWatch();

    // Watches the backup root as it is now (again, when it moved). From any thread.
    void follow();

private:
    std::filesystem::path watched() const;

    Clock& clock_;
    const WatchFolder watch_folder_;
    const std::function<std::filesystem::path()> backup_root_;
    const std::function<void()> changed_;
    mutable std::mutex mutex_;            // guards watch_, watched_, ended_ and the making of changes_
    std::unique_ptr<Debouncer> changes_;  // made once, under the lock; then only poked
    std::unique_ptr<FolderWatch> watch_;  // pokes changes_, so it goes first
    std::filesystem::path watched_;
    bool ended_ = false;
};

}  // namespace quarn
