#pragma once
// The restore job: puts one snapshot folder back in place of the live world it was taken from.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/job_context.h"
#include "core/world_table.h"
#include "trees/tree_copy.h"

namespace quarn {

inline constexpr std::string_view RESTORE_FAILURE_PREFIX = "System Error: ";

// Whether a snapshot that fails the world check is restored: only once the user has seen why.
enum class FailedCheck { refuse, restore_anyway };

// Runs the whole job on the calling thread, reporting through status lines. The snapshot is checked
// first (the result noted in the store); one that fails is refused, touching no world, unless
// `failed` says to restore it anyway. The live world it replaces is kept as a snapshot of its own,
// noted "before restore", the newest of its world, and the job's detail below its success line
// names it. Nothing escapes it.
JobOutcome run_restore_job(const JobContext& job, const std::string& folder_name,
                           FailedCheck failed = FailedCheck::refuse);

// The same job for a snapshot that belongs to no world of the table: the snapshot becomes a new
// world folder in `world_root`, named after the snapshot's world so that it collides with nothing
// there. First removes what killed restores as a new world of that name left in the root. An
// empty `world_root` (the game has no world folder here) fails the job.
JobOutcome run_restore_as_new_world_job(const JobContext& job, const std::string& folder_name,
                                        const std::filesystem::path& world_root,
                                        FailedCheck failed = FailedCheck::refuse);

// A world that a snapshot can go back into.
struct RestoreWorld {
    std::string display_name;
    std::filesystem::path folder;
};

// Which world the snapshot `folder_name` at `snapshot` belongs to. A snapshot whose world folder is
// recorded (`made_from`, from the store beside the snapshots) belongs to that folder alone: the
// world of the table listed there, else to none (`gone`), never to another world of its name.
// Older snapshots without the record: the world whose safe name is its name part, told apart by
// the snapshot's own "levelname.txt" when several have it; when none has it (the snapshot was
// renamed), the world whose display name that "levelname.txt" gives.
struct RestoreMatch {
    std::optional<RestoreWorld> world;
    std::vector<RestoreWorld> candidates;  // when several fit and nothing tells them apart
    std::filesystem::path gone;            // the recorded world folder, when no listed world is it
};
RestoreMatch match_restore_world(const WorldTable& table, const std::filesystem::path& snapshot,
                                 const std::string& folder_name, const std::filesystem::path& made_from = {});

// The world folder the store records for a snapshot; empty for an older snapshot, or when the store
// cannot be read (today's matching by name then holds).
std::filesystem::path recorded_world_folder(const std::filesystem::path& backup_root,
                                            const std::filesystem::path& config_dir, const std::string& folder_name);

// The name that a new world's folder is made of: the safe name of `wanted`, cut to fit, or
// "Restored world" when that is empty. A base name is its own safe name.
std::string new_world_folder_base(std::string_view wanted);

// A folder name in `world_root` for a new world, made of `wanted` (new_world_folder_base): the
// first of "NAME", "NAME 2", "NAME 3"... that nothing in the root takes, its crash-recovery and
// staging names included.
std::filesystem::path free_world_folder(const std::filesystem::path& world_root, std::string_view wanted);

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
// world parked in the crash-recovery folder and the copy renamed into place. Gives true when a
// live world was parked: it waits there whole for the caller to keep (keep_parked_world). A
// failure before the copy is in place leaves the live world where it was.
// `after_parking` runs right after the live world is parked (tests stop a restore there, as a kill
// would). `copied` hears of every file of the copy. Throws filesystem_error.
// The world's files are made writable, whatever the snapshot's are (read-only).
bool replace_world(const std::filesystem::path& snapshot, const std::filesystem::path& world_folder,
                   const std::function<void()>& after_parking = {}, CopiedFile copied = {});
// The same from a plan of the snapshot (FileAccess::writable), which is not listed again.
bool replace_world(const TreePlan& snapshot, const std::filesystem::path& world_folder,
                   const std::function<void()>& after_parking = {}, CopiedFile copied = {});

}  // namespace quarn
