#pragma once
// The backup job: copy a world into a new snapshot folder, count it, prune old snapshots, notify.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/job_context.h"
#include "core/json.h"
#include "snapshots/retention.h"
#include "snapshots/file_hashes.h"
#include "snapshots/snapshot_store.h"
#include "trees/tree_copy.h"
#include "snapshots/world_check.h"

namespace quarn {

class ProgressMeter;

inline constexpr int COPY_ATTEMPTS = 5;
inline constexpr double COPY_RETRY_WAIT_SECONDS = 3;

// Bytes in MB (1048576 bytes), rounded to two decimals, halves away from zero. Exact in integers,
// so the result is the double nearest to the two-decimal value and prints as such (0.3, not
// 0.30000000000000004).
double size_mb_two_decimals(std::uintmax_t bytes);

// Where a job's reading of the settings tells the user of a value it could not use.
using SettingComplaint = std::function<void(const std::string& line)>;

// How many snapshot folders to keep: `smart_storage` clamped to 1..5 (fractions cut), 5 when
// absent. Anything but a number (stored by hand or with --force) reads as 5, and `complain` says so.
int retention_limit(const Json& record, const SettingComplaint& complain);
// The whole rule: the limit and the history's days, weeks and months (keep_daily, keep_weekly,
// keep_monthly: 0 when absent), each read as retention_limit reads the limit.
RetentionRule retention_rule(const Json& record, const SettingComplaint& complain);

// Adds one to `analytics_saves` (1 when absent); a whole number at its largest stays there.
// Anything but a number counts again from 0 (so becomes 1), and `complain` says so.
void count_save(Json& record, const SettingComplaint& complain);

inline constexpr std::string_view BACKUP_SUCCESS_LINE = "Snapshot Saved & Synced!";
// The success line where nothing of the snapshot leaves this machine: no gateway was told and no
// off-site copy was made or queued.
inline constexpr std::string_view BACKUP_SAVED_HERE_LINE = "Snapshot Saved!";
// What a backup says below that line.
inline constexpr std::string_view ONLY_HERE_DETAIL =
    "This snapshot is only on this computer: add an off-site copy in the settings (Off-site copy), or with "
    "'quarn remote add TARGET'.";
inline constexpr std::string_view BACKUP_FAILURE_PREFIX = "Error: ";
// What a backup says, first below its success line, when the default folder stood in for the
// chosen one because that one is missing: "The chosen backup folder … is missing; this snapshot
// went to …".
std::string fallback_detail(const std::filesystem::path& chosen, const std::filesystem::path& went_to);
// What the backup adds below its success line: how many older snapshots its retention removed, when
// it removed any; why it removed none, when it could not read the store beside the snapshots
// (`kept_because`); otherwise empty.
std::string removed_detail(std::size_t removed, const std::string& kept_because = {});
// What the backup adds, before that, when the world it copied fails the world check itself: the
// snapshot is the best copy there is, so it is kept, marked in the store, and never counts against a
// good one.
std::string failed_check_detail(const std::string& reason);

// Copies the world that `plan` planned into `snapshot` with up to five attempts while the game holds one of its files
// or saves during the copy (a file changed while it was copied, or a copy that fails the world
// check while the live world passes it), each failed attempt followed by a 3-second wait; five
// such attempts end in "Minecraft refused to release files.". A failure that waiting cannot cure
// (a full disk, a read-only backup folder, a world gone) ends it at once with the system's reason.
// The copy fills a staging folder and is put in place only when whole, so a failed or killed
// attempt never leaves a half snapshot. Files the plan marks shared are shared with its earlier
// copy. An attempt after the first plans the world again; `plan` is then the plan of the kept copy,
// whose totals are the snapshot's. A copy that fails the check when the live world fails it too is kept (the best there
// is). `before_in_place`, when given, hears the kept copy's check before the copy is put in place
// (so no copy of a broken world is listed before its check is noted). Gives the kept copy's check.
// Throws STOPPED_BEFORE_SNAPSHOT when `stop` ends a wait. `meter`, when given, counts every attempt
// from nothing.
// The hashes of a copy: those recorded of the earlier copy it shares with, and those of the copy made.
struct HashedCopy {
    FileHashes earlier;
    FileHashes made;
};

// With `hashed`, the copy shares only files whose bytes are known equal (share_only_known_equal)
// and records the hash of every file it makes into hashed->made before `before_in_place` runs.
WorldCheck copy_with_attempts(TreePlan& plan, const std::filesystem::path& snapshot,
                              const std::function<void(const WorldCheck&)>& before_in_place, Clock& clock,
                              std::stop_token stop, CopyOptions options = {}, ProgressMeter* meter = nullptr,
                              HashedCopy* hashed = nullptr);

// The newest snapshot of the backup root, by its timestamp suffix, that the store records as made
// from `world_folder`; nothing when there is none. Snapshots without a recorded world folder are
// never taken: their world is known only by a name that other worlds may share.
std::optional<std::filesystem::path> newest_snapshot(const std::filesystem::path& backup_root,
                                                     const SnapshotStore& store,
                                                     const std::filesystem::path& world_folder);

// Removes the staging folders that killed jobs left in the backup root. Each is removed while its
// world's job lock is held, so a folder that a live job is filling is never touched; a world
// whose job is running now is passed over. Failures are ignored; a lock wait that `stop` ends
// throws LockWaitStopped.
void remove_leftover_staging(const std::filesystem::path& backup_root, JobLocks& locks, std::stop_token stop);

// The worker: runs the whole job on the calling thread and reports through the job's events.
// Never throws. `fell_back`, when given, hears fallback_detail's line of a snapshot that went to
// the default folder because the chosen one is missing.
JobOutcome run_backup_job(const JobContext& job, const std::string& world_name, const std::string& channel_id,
                          const std::function<void(const std::string& line)>& fell_back = {});

// A world that the world table need not list (a dedicated server's), and where its files are
// copied from when not from its folder: a copy that was made while its server held its saving.
// The snapshot is named after `world_name`, and the store records `world_folder`, so retention,
// sharing and restores go by the world as with any other.
struct BackupSource {
    std::string world_name;
    std::filesystem::path world_folder;
    std::filesystem::path copied_from;  // empty: the world folder itself
};
JobOutcome run_backup_job(const JobContext& job, const BackupSource& source, const std::string& channel_id);

}  // namespace quarn
