#include "snapshots/backup_job.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/job_failure.h"
#include "platform/utf8_path.h"
#include "snapshots/snapshot_names.h"
#include "snapshots/tree_copy.h"
#include "snapshots/tree_size.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t bytes_per_mb = 1048576;
constexpr int max_snapshots = 5;
// A name taken for this many seconds in a row is a folder of other origin, not a race.
constexpr int max_name_waits = 10;
// The failure text of a job whose wait was stopped (the program is ending): no snapshot was made.
constexpr const char* stopped_text = "Stopped before the snapshot was made.";

bool exists_no_follow(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

struct Snapshot {
    fs::path path;
    double taken;  // seconds since the epoch, from the name
};

// A count at the largest whole number stays there rather than wrap around (or overflow, if signed).
template <typename Whole>
Whole plus_one_at_most_max(Whole count) {
    return count == std::numeric_limits<Whole>::max() ? count : count + 1;
}

}  // namespace

double size_mb_two_decimals(std::uintmax_t bytes) {
    std::uintmax_t whole = bytes / bytes_per_mb;
    std::uintmax_t rest = bytes % bytes_per_mb;
    std::uintmax_t hundredths = whole * 100 + (rest * 100 + bytes_per_mb / 2) / bytes_per_mb;
    return static_cast<double>(hundredths) / 100.0;
}

int retention_limit(const Json& record) {
    auto stored = record.find("smart_storage");
    if (stored == record.end()) return max_snapshots;
    if (!stored->is_number()) throw std::runtime_error("smart_storage is not a number: " + stored->dump());
    double limit = std::trunc(stored->get<double>());
    return static_cast<int>(std::clamp(limit, 1.0, static_cast<double>(max_snapshots)));
}

void count_save(Json& record) {
    auto saves = record.find("analytics_saves");
    if (saves == record.end()) {
        record["analytics_saves"] = 1;
    } else if (saves->is_number_unsigned()) {
        *saves = plus_one_at_most_max(saves->get<std::uint64_t>());
    } else if (saves->is_number_integer()) {
        *saves = plus_one_at_most_max(saves->get<std::int64_t>());
    } else if (saves->is_number_float()) {
        *saves = saves->get<double>() + 1;
    } else {
        throw std::runtime_error("analytics_saves is not a number: " + saves->dump());
    }
}

void apply_retention(const fs::path& backup_root, const std::string& just_made, int limit,
                     const std::function<bool(const std::string& folder_name)>& in_use) {
    std::vector<Snapshot> older;
    std::size_t counted = 0;
    for (const auto& entry : fs::directory_iterator(backup_root)) {
        // Real folders only: a link is never followed into, nor counted. A crash-recovery folder
        // never ends in a timestamp, so the suffix test leaves it out as well.
        if (entry.symlink_status().type() != fs::file_type::directory) continue;
        std::string name = utf8_of(entry.path().filename());
        if (!has_timestamp_suffix(name) || (name != just_made && in_use(name))) continue;
        auto taken = parse_timestamp_suffix(name);
        if (!taken) continue;
        ++counted;
        if (name != just_made) older.push_back({entry.path(), *taken});
    }
    if (counted <= static_cast<std::size_t>(limit)) return;
    std::stable_sort(older.begin(), older.end(), [](const Snapshot& a, const Snapshot& b) { return a.taken < b.taken; });
    std::size_t remove = counted - static_cast<std::size_t>(limit);
    for (std::size_t i = 0; i < remove && i < older.size(); ++i) {
        std::error_code ignored;
        fs::remove_all(older[i].path, ignored);
    }
}

fs::path free_snapshot_path(const fs::path& backup_root, const std::string& world_name, Clock& clock,
                            std::stop_token stop) {
    for (int wait = 0;; ++wait) {
        auto now = clock.now();
        fs::path path = backup_root / path_from_utf8(snapshot_folder_name(world_name, now));
        if (!exists_no_follow(path)) return path;
        if (wait == max_name_waits) {
            throw fs::filesystem_error("snapshot folder exists", path, std::make_error_code(std::errc::file_exists));
        }
        auto into_second = now.time_since_epoch() - std::chrono::floor<std::chrono::seconds>(now.time_since_epoch());
        if (!clock.sleep_for(1.0 - std::chrono::duration<double>(into_second).count(), stop)) {
            throw std::runtime_error(stopped_text);
        }
    }
}

void copy_with_attempts(const fs::path& world, const fs::path& snapshot, Clock& clock, std::stop_token stop) {
    // The path was free when the job chose it; what stands there after an attempt is that attempt's.
    bool leftover = false;
    bool stopped = false;
    for (int attempt = 0; attempt < copy_attempts; ++attempt) {
        if (leftover) {
            std::error_code ignored;
            fs::remove_all(snapshot, ignored);
        }
        try {
            copy_tree(world, snapshot, CopyInto::new_folder);
            return;
        } catch (const fs::filesystem_error& failure) {
            // Only a refusal to create the folder itself means someone else's folder is there.
            leftover = !(failure.code() == std::errc::file_exists && failure.path1() == snapshot);
        } catch (...) {
            leftover = true;
        }
        if (!clock.sleep_for(copy_retry_wait_seconds, stop)) {
            stopped = true;
            break;
        }
    }
    // A half-copied world must not pass for a snapshot (nor be restored as one later).
    if (leftover) {
        std::error_code ignored;
        fs::remove_all(snapshot, ignored);
    }
    throw std::runtime_error(stopped ? stopped_text : "Minecraft refused to release files.");
}

namespace {

// Copies, counts and prunes under the world's hold; any failure leaves as an exception.
SnapshotNotice make_snapshot(const JobContext& job, const std::string& world_name, const std::string& channel_id) {
    fs::path backup_root = job.backup_root();
    fs::create_directories(backup_root);
    fs::path snapshot = free_snapshot_path(backup_root, world_name, job.clock, job.stop);

    auto world = job.worlds()->find(world_name);
    if (!world) throw std::runtime_error("'" + world_name + "' is no longer listed");

    copy_with_attempts(path_from_utf8(*world), snapshot, job.clock, job.stop);

    Json record;
    job.settings.update([&](Json& stored) {
        count_save(stored);
        record = stored;
    });

    double size_mb = size_mb_two_decimals(tree_size_bytes(snapshot));
    int limit = retention_limit(record);
    // Another world's job may be filling or exporting one of its folders right now: spare those;
    // that job's own retention (or the next one) counts them.
    std::string own_key = safe_name(world_name);
    auto pruning = job.locks.hold_pruning(job.stop);
    apply_retention(backup_root, utf8_of(snapshot.filename()), limit, [&](const std::string& folder_name) {
        std::string key = name_part(folder_name);
        return key != own_key && job.locks.is_held(key);
    });
    return SnapshotNotice{world_name, size_mb, channel_id, std::move(record)};
}

}  // namespace

JobOutcome run_backup_job(const JobContext& job, const std::string& world_name, const std::string& channel_id) {
    JobOutcome outcome = JobOutcome::failed;
    try {
        job.events.push_status("Direct Snapshot Engine Active...", token::warning);
        try {
            SnapshotNotice notice;
            {
                // One job per world at a time, so two jobs never name, fill or prune the same folder.
                // Keyed by the safe name: two display names can share one, and with it the folder names.
                JobLocks::Hold hold = job.locks.hold(safe_name(world_name), job.stop);
                notice = make_snapshot(job, world_name, channel_id);
            }
            // The snapshot is whole: the world is free for other jobs while the gateway is asked.
            if (job.notify) job.notify(notice);
            job.events.push_status("Snapshot Saved & Synced!", token::success);
            if (!job.events.page_call("refreshArchivesUI")) throw std::runtime_error("the page did not run refreshArchivesUI");
            if (!job.events.page_call("loadAnalyticsUI")) throw std::runtime_error("the page did not run loadAnalyticsUI");
            outcome = JobOutcome::succeeded;
        } catch (...) {
            job.events.push_status(failure_line("Error: ", std::current_exception()), token::danger);
            outcome = JobOutcome::failed;
        }
        job.events.page_call("resetActions");
    } catch (...) {
        // Nothing leaves a worker.
    }
    return outcome;
}

}  // namespace quarn
