#pragma once
// The restore job: puts one snapshot folder back in place of the live world it was taken from.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/job_context.h"

namespace quarn {

inline constexpr std::string_view CRASH_RECOVERY_SUFFIX = "_CRASH_RECOVERY";

// Runs the whole job on the calling thread: status lines, and the page call resetActions at the end.
// Nothing escapes it.
JobOutcome run_restore_job(const JobContext& job, const std::string& folder_name);

// The world folder's sibling where the live world waits while the snapshot is put in its place.
std::filesystem::path crash_recovery_path(const std::filesystem::path& world_folder);

// The played world that an interrupted restore left in the crash-recovery folder, kept: moved into
// the backup root as a snapshot of `display_name` named after the clock's time, which the catalogue
// lists and a restore can put back. Also removes the interrupted restore's own staging folders.
// Gives the kept snapshot's path, or nothing when no world was parked. Throws when it cannot be
// kept, or when `stop` ends the wait for a free name; the crash-recovery folder then stays as it was.
std::optional<std::filesystem::path> keep_parked_world(const std::filesystem::path& world_folder,
                                                       const std::filesystem::path& backup_root,
                                                       const std::string& display_name, Clock& clock,
                                                       std::stop_token stop);

// Puts the snapshot's tree in place of the world folder: copied aside whole first, then the live
// world parked in the crash-recovery folder, the copy renamed into place and the parked world set
// aside (no crash-recovery folder is left). True when the parked world then waits in its staging
// folder, for discard_staging(crash_recovery_path(world_folder)) to remove once the user knows the
// restore succeeded. A failure before the copy is in place leaves the live world where it was.
// `after_parking` runs right after the live world is parked (tests stop a restore there, as a kill
// would). Throws filesystem_error.
bool replace_world(const std::filesystem::path& snapshot, const std::filesystem::path& world_folder,
                   const std::function<void()>& after_parking = {});

}  // namespace quarn
