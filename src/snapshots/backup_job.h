#pragma once
// The backup job: copy a world into a new snapshot folder, count it, prune old snapshots, notify.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

#include "core/clock.h"
#include "core/job_context.h"
#include "core/json.h"

namespace quarn {

inline constexpr int copy_attempts = 5;
inline constexpr double copy_retry_wait_seconds = 3;

// Bytes in MB (1048576 bytes), rounded to two decimals, halves away from zero. Exact in integers,
// so the result is the double nearest to the two-decimal value and prints as such (0.3, not
// 0.30000000000000004).
double size_mb_two_decimals(std::uintmax_t bytes);

// How many snapshot folders to keep: `smart_storage` clamped to 1..5 (fractions cut), 5 when
// absent. Throws std::runtime_error when it holds something other than a number.
int retention_limit(const Json& record);

// Adds one to `analytics_saves` (1 when absent); a whole number at its largest stays there. Throws
// std::runtime_error when it is not a number.
void count_save(Json& record);

// Removes the oldest snapshot folders of the backup root beyond `limit`. Only folders whose names
// end in "_" and a readable timestamp take part, ranked by that timestamp (the moment they were
// taken); anything else in the root is never counted nor touched. The folder named `just_made`
// counts but is never removed. Folders for which `in_use` says true (another job is writing or
// reading them) are left out altogether. Throws when the root cannot be listed; a removal that
// fails is skipped.
void apply_retention(const std::filesystem::path& backup_root, const std::string& just_made, int limit,
                     const std::function<bool(const std::string& folder_name)>& in_use);

// A snapshot folder path for the world that nothing occupies yet: named after the clock's local
// time, and when that name is taken (a job for the same world ended within the same second, or
// the clock went back), named after the next second once the clock has reached it. Throws when
// `stop` ends that wait.
std::filesystem::path free_snapshot_path(const std::filesystem::path& backup_root, const std::string& world_name,
                                         Clock& clock, std::stop_token stop);

// Copies the world with up to five attempts, each failed one followed by a 3-second wait. A folder
// left by a failed attempt is removed before the next and after the last, so no half snapshot
// stays. Throws "Minecraft refused to release files." when every attempt failed, and "Stopped
// before the snapshot was made." when `stop` ended a wait.
void copy_with_attempts(const std::filesystem::path& world, const std::filesystem::path& snapshot, Clock& clock,
                        std::stop_token stop);

// The worker: runs the whole job on the calling thread and reports through the job's events.
// Never throws.
JobOutcome run_backup_job(const JobContext& job, const std::string& world_name, const std::string& channel_id);

}  // namespace quarn
