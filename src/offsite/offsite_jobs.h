#pragma once
// The off-site jobs: the push, which sends what waits in the queue beside the snapshots to each
// target, and the pull, which fetches a whole copy back into the backup root as a snapshot.
// Neither holds a world's lock while it sends, so no local backup, restore or the window waits for
// a slow or absent target.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/job_context.h"
#include "offsite/offsite_target.h"
#include "offsite/target_place.h"
#include "snapshots/snapshot_store.h"

namespace quarn {

namespace job_kind {
inline constexpr std::string_view PUSH = "push";
inline constexpr std::string_view PULL = "pull";
}  // namespace job_kind

inline constexpr std::string_view PUSH_FAILURE_PREFIX = "Off-site Error: ";
inline constexpr std::string_view PULL_FAILURE_PREFIX = "Pull Error: ";

// The pause before the next try of a copy that failed `tries` times: a minute, doubling, at most an hour.
double retry_pause_seconds(int tries);

// Opens the place of a target: a folder, or an rclone remote (which finds rclone first). Throws
// TargetFailure.
using TargetOpener = std::function<std::unique_ptr<TargetPlace>(const OffsiteTarget&)>;

// The real opener: folders as they are, remotes through rclone found as the settings say, its
// small files written in `scratch`.
TargetOpener system_target_opener(const Json& record, const std::filesystem::path& scratch, std::stop_token stop);

// Queues the snapshot `name` for every target that has no whole copy of it; true when there is
// any target. The caller holds the pruning lock (change_store).
bool queue_snapshot(SnapshotStore& store, const std::string& name, const std::vector<OffsiteTarget>& targets);

// The queue as it stands, for the page and quarn: per target its state, its last copy and what
// waits, with why: {"targets": [{"target", "keep", "waiting": [{"snapshot", "tries", "next_try",
// "why"}], "copied", "last_copy", "state"}], "copies": {snapshot: [target, ...]}}.
Json offsite_state(const SnapshotStore& store, const std::vector<OffsiteTarget>& targets, double now);

struct PushRequest {
    std::optional<std::string> snapshot;  // only this one (queued first when it waits for nothing)
    bool due_only = false;                // only copies whose pause has passed (the retries)
};

// The push: sends each queued snapshot to its targets, each copy sharing what is unchanged with
// the previous copy of that world there, checked, then completed; applies each target's retention.
// A failure keeps the copy queued, with its reason and its next try a growing pause later.
JobOutcome run_push_job(const JobContext& job, const PushRequest& request, const TargetOpener& open);

// When the next queued copy is due, in seconds since the epoch; nothing when none waits.
std::optional<double> next_due(const JobContext& job);

// The whole copies of a target, newest first: [{"name", "world_folder", "files", "bytes",
// "checked", "made"}]. Throws TargetFailure.
Json remote_snapshots(TargetPlace& place);

// The pull: fetches the whole copy `name` of the target into the backup root, staged, checks it
// with the world check, then lists it as a snapshot like any other.
JobOutcome run_pull_job(const JobContext& job, const OffsiteTarget& target, const std::string& name,
                        const TargetOpener& open);

// The newest whole copy of the world `world` among `copies` that is older than `name`; empty when none.
std::string previous_copy(const std::vector<RemoteSnapshot>& copies, const std::string& name, const std::string& world);

}  // namespace quarn
