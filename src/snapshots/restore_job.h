#pragma once
// The restore job: puts one snapshot folder back in place of the live world it was taken from.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/status_channel.h"
#include "core/job_locks.h"
#include "worlds/world_table.h"

namespace quarn {

inline constexpr std::string_view CRASH_RECOVERY_SUFFIX = "_CRASH_RECOVERY";

// What one restore works with.
struct RestoreServices {
    const StatusChannel& status;
    std::function<bool()> game_running;                          // throws when processes cannot be listed
    std::function<std::shared_ptr<const WorldTable>()> worlds;  // the table as the last scan left it
    std::function<std::filesystem::path()> backup_root;         // resolved afresh
    JobLocks& job_locks;
};

// Runs the whole job on the calling thread: status lines, and the page call resetActions at the end.
// Nothing escapes it.
void run_restore_job(const RestoreServices& services, const std::string& folder_name);

// The world folder's sibling where the live world waits while the snapshot is copied in.
std::filesystem::path crash_recovery_path(const std::filesystem::path& world_folder);

}  // namespace quarn
