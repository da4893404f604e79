#pragma once
// The full check of snapshots: every byte of every file, each table block by block and each live
// log record by record, and every file against the content hash recorded when its snapshot was
// made. A file that several snapshots share (the same file, by device and inode) is read once per
// run and its result counted in each of them, so one changed through any snapshot's name is named
// in all of them. The files are read on every processor the process may use.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/job_context.h"
#include "core/page_events.h"
#include "snapshots/snapshot_store.h"
#include "snapshots/world_check.h"

namespace quarn {

namespace job_kind {
inline constexpr std::string_view VERIFY = "verify";
}  // namespace job_kind

inline constexpr std::string_view VERIFY_FAILURE_PREFIX = "Check Error: ";

// The store's facts of the last full check: its result (empty: whole) and when it was made.
inline constexpr const char* FULL_CHECK_FACT = "full_check";
inline constexpr const char* FULLY_CHECKED_AT_FACT = "fully_checked_at";

// Why the last full check of a snapshot failed; empty when it passed or none was made.
std::string full_check_failure(const SnapshotFacts& facts);
// When the last full check of a snapshot was made, in seconds since the epoch; 0: never.
double fully_checked_at(const SnapshotFacts& facts);

struct SnapshotVerdict {
    std::string name;
    WorldCheck check;
    bool gone = false;  // the snapshot was removed or renamed while it was checked: nothing to say of it
};

// A full check was asked to stop before it had read everything.
class CheckStopped : public std::runtime_error {
public:
    CheckStopped() : std::runtime_error("the check was stopped") {}
};

struct FullCheckRun {
    std::filesystem::path backup_root;
    std::vector<std::string> names;  // snapshot folders, as the catalogue lists them
    std::size_t threads = 0;         // 0: every processor this process may use
    std::stop_token stop;            // throws CheckStopped between reads once asked
    Clock* clock = nullptr;          // with `progress`: the figures, at most ten times a second
    std::function<void(const JobProgress&)> progress = {};
};

// Checks every named snapshot fully, against the hashes that `store` names for each. A snapshot
// with no recorded hashes (made by an older version) is checked by its structure alone, with a
// note. Throws CheckStopped.
std::vector<SnapshotVerdict> check_snapshots_fully(const FullCheckRun& run, const SnapshotStore& store);

// Notes each verdict in the store with the time: its check, as the list and the restore show it,
// and the full check's own facts. Takes the pruning lock. Throws when the store cannot be written.
void note_full_checks(const StorePlace& place, JobLocks& locks, std::stop_token stop,
                      const std::vector<SnapshotVerdict>& verdicts, double now);

// The job: the full check of one snapshot, or of all of them when `name` is nothing, each result
// told as a made thing ({"name", "whole", "reason", "notes"}) and noted in the store; fails when
// any snapshot fails.
JobOutcome run_full_check_job(const JobContext& job, const std::optional<std::string>& name);

}  // namespace quarn
