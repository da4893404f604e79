#include "snapshots/backup_job.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/job_failure.h"
#include "core/progress_meter.h"
#include "core/settings_table.h"
#include "platform/file_ops.h"
#include "platform/utf8_path.h"
#include "snapshots/catalogue.h"
#include "snapshots/file_hashes.h"
#include "snapshots/retention.h"
#include "snapshots/free_space.h"
#include "snapshots/snapshot_names.h"
#include "trees/staging.h"
#include "trees/tree_copy.h"
#include "trees/tree_plan.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t BYTES_PER_MB = 1048576;

// A copy that fails the world check while the live world passes it: the game saved meanwhile.
class CopyNotWhole : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Snapshot {
    fs::path path;
    double taken;  // seconds since the epoch, from the name
    std::string name;
};

// A count at the largest whole number stays there rather than wrap around (or overflow, if signed).
template <typename Whole>
Whole plus_one_at_most_max(Whole count) {
    return count == std::numeric_limits<Whole>::max() ? count : count + 1;
}

// True when `path` is `folder` or lies inside it, compared as the paths are spelt.
bool is_within(const fs::path& path, const fs::path& folder) {
    fs::path inside = path.lexically_normal();
    fs::path top = folder.lexically_normal();
    auto [rest, ignored] = std::mismatch(top.begin(), top.end(), inside.begin(), inside.end());
    return rest == top.end() || (std::next(rest) == top.end() && rest->empty());
}

// Only a file that the game holds in the world is worth waiting for. A failure on the snapshot's
// side (a full disk, a read-only backup folder, a name too long) or of any other kind stays.
bool waiting_may_cure(const std::exception_ptr& failure, const fs::path& staging) {
    try {
        std::rethrow_exception(failure);
    } catch (const fs::filesystem_error& error) {
        if (error.code() == source_changed()) return true;
        return is_held_file_error(error.code()) && !is_within(error.path1(), staging);
    } catch (const CopyNotWhole&) {
        return true;
    } catch (...) {
        return false;
    }
}

// A stored value as a line shows it: its JSON, cut short when long.
std::string shown_value(const Json& value) {
    constexpr std::size_t SHOWN = 40;
    std::string text = value.dump(-1, ' ', true, Json::error_handler_t::replace);
    return text.size() > SHOWN ? text.substr(0, SHOWN) + "..." : text;
}

}  // namespace

double size_mb_two_decimals(std::uintmax_t bytes) {
    std::uintmax_t whole = bytes / BYTES_PER_MB;
    std::uintmax_t rest = bytes % BYTES_PER_MB;
    std::uintmax_t hundredths = whole * 100 + (rest * 100 + BYTES_PER_MB / 2) / BYTES_PER_MB;
    return static_cast<double>(hundredths) / 100.0;
}

namespace {

// A whole-number setting as a job reads it: its default when absent; anything but a number reads as
// the default, and `complain` says so, with `meaning` for what the default then does; a number out
// of range, stored by hand, is taken as the nearest the setting takes, fractions cut.
int whole_setting(const Json& record, std::string_view key, const SettingComplaint& complain,
                  const std::string& meaning) {
    const Setting& rule = *find_setting(key);
    const int fallback = rule.default_value.get<int>();
    auto stored = record.find(rule.key);
    if (stored == record.end()) return fallback;
    if (!stored->is_number()) {
        complain(rule.key + " holds " + shown_value(*stored) + ", not " + rule.description + ": " +
                 std::to_string(fallback) + " " + meaning + ".");
        return fallback;
    }
    double value = std::trunc(stored->get<double>());
    return static_cast<int>(std::clamp(value, rule.min, rule.max.value_or(rule.min)));
}

}  // namespace

int retention_limit(const Json& record, const SettingComplaint& complain) {
    return whole_setting(record, "smart_storage", complain, "snapshots are kept");
}

RetentionRule retention_rule(const Json& record, const SettingComplaint& complain) {
    return RetentionRule{retention_limit(record, complain),
                         whole_setting(record, "keep_daily", complain, "days of daily snapshots are kept"),
                         whole_setting(record, "keep_weekly", complain, "weeks of weekly snapshots are kept"),
                         whole_setting(record, "keep_monthly", complain, "months of monthly snapshots are kept")};
}

void count_save(Json& record, const SettingComplaint& complain) {
    auto saves = record.find("analytics_saves");
    if (saves == record.end()) {
        record["analytics_saves"] = setting_default("analytics_saves").get<int>() + 1;
    } else if (saves->is_number_unsigned()) {
        *saves = plus_one_at_most_max(saves->get<std::uint64_t>());
    } else if (saves->is_number_integer()) {
        *saves = plus_one_at_most_max(saves->get<std::int64_t>());
    } else if (saves->is_number_float()) {
        *saves = saves->get<double>() + 1;
    } else {
        complain("analytics_saves held " + shown_value(*saves) + ", not a number: the count starts again at 1.");
        *saves = 1;
    }
}

std::string removed_detail(std::size_t removed, const std::string& kept_because) {
    std::string detail;
    if (removed > 0)
        detail = "Removed " + std::to_string(removed) + (removed == 1 ? " older snapshot." : " older snapshots.");
    if (!kept_because.empty()) {
        if (!detail.empty()) detail += " ";
        detail += "No older snapshot was removed: " + kept_because + ".";
    }
    return detail;
}

std::string failed_check_detail(const std::string& reason) {
    return "The world itself fails its check (" + reason + "): this snapshot is kept and marked.";
}

WorldCheck copy_with_attempts(TreePlan& plan, const fs::path& snapshot,
                              const std::function<void(const WorldCheck&)>& before_in_place, Clock& clock,
                              std::stop_token stop, CopyOptions options, ProgressMeter* meter, HashedCopy* hashed) {
    options.check_sources = true;
    if (meter) options.copied = [meter](std::uintmax_t bytes) { meter->add_file(bytes); };
    for (int attempt = 1;; ++attempt) {
        // The path was free when the job chose it; what stands in its staging folder is a killed job's.
        fs::path staged = begin_staging(snapshot);
        if (meter) meter->restart();
        // A world that changed since it was planned is planned again.
        if (attempt > 1) plan = plan_tree(plan.source, plan.shared_from, plan.access);
        std::optional<HashRecorder> recorder;
        if (hashed) {
            share_only_known_equal(plan, hashed->earlier);
            recorder.emplace(plan, hashed->earlier);
            options.made_file = [&recorder](const fs::path& source, const fs::path& made, bool shared) {
                recorder->made(source, made, shared);
            };
        }
        try {
            copy_tree(plan, staged, CopyInto::new_folder, options);
            if (hashed) hashed->made = recorder->hashes();
            WorldCheck check = check_world_folder(staged);
            if (!check.whole && check_world_folder(plan.source).whole)
                throw CopyNotWhole("copy is no whole world: " + check.reason);
            // Noted before it appears, so no unmarked copy of a broken world is ever listed.
            if (before_in_place) before_in_place(check);
            put_in_place(snapshot);
            return check;
        } catch (...) {
            discard_staging(snapshot);
            if (!waiting_may_cure(std::current_exception(), staging_folder(snapshot))) throw;
        }
        // The failed attempt's staging folder is gone already: a stop leaves nothing behind.
        if (!clock.sleep_for(COPY_RETRY_WAIT_SECONDS, stop)) throw std::runtime_error(STOPPED_BEFORE_SNAPSHOT);
        if (attempt == COPY_ATTEMPTS) throw std::runtime_error("Minecraft refused to release files.");
    }
}

std::optional<fs::path> newest_snapshot(const fs::path& backup_root, const SnapshotStore& store,
                                        const fs::path& world_folder) {
    std::optional<fs::path> newest;
    double newest_taken = 0;
    const std::string wanted = utf8_of(world_folder);
    for (const auto& name : snapshot_folder_names(backup_root)) {
        if (store.facts_of(name).world_folder != wanted) continue;
        auto taken = parse_timestamp_suffix(name);
        if (!taken || (newest && *taken <= newest_taken)) continue;
        newest = listed_entry(backup_root, name);
        newest_taken = *taken;
    }
    return newest;
}

void remove_leftover_staging(const fs::path& backup_root, JobLocks& locks, std::stop_token stop) {
    for (const auto& name : read_root_folders(backup_root).staging) {
        std::string part = name_part(*staged_name(name));
        if (locks.is_held(part)) continue;
        // One hold at a time, and never while holding another: no two jobs can wait for each other.
        JobLocks::Hold hold = locks.hold(part, stop);
        std::error_code ignored;
        remove_tree(listed_entry(backup_root, name), ignored);
    }
}

namespace {

struct MadeSnapshot {
    fs::path folder;
    SnapshotNotice notice;
    std::size_t removed = 0;   // older snapshots that retention removed
    std::string kept_because;  // why retention removed nothing, when it could not read the store
    WorldCheck check;          // the kept copy's
};

// Copies, counts and prunes under the world's hold; any failure leaves as an exception.
// `find_source` is asked once the snapshot's name is chosen, under the world's hold.
MadeSnapshot make_snapshot(const JobContext& job, const fs::path& backup_root, const std::string& world_name,
                           const std::function<BackupSource()>& find_source, const std::string& channel_id) {
    fs::path snapshot = free_snapshot_path(backup_root, world_name, job.clock, job.stop);

    const BackupSource source = find_source();
    const fs::path& world_folder = source.world_folder;
    const fs::path& copied = source.copied_from.empty() ? world_folder : source.copied_from;
    require_own_database(copied);
    const StorePlace place{backup_root, job.settings.locations().config_dir / OLD_MARKS_FOLDER_NAME};
    std::string unreadable;  // why the store beside the snapshots cannot be read; empty when it can
    SnapshotStore known;
    try {
        known = read_store(place);
    } catch (const StoreUnreadable& failure) {
        unreadable = failure.what();
    }
    fs::path shared_from;
    if (auto earlier = newest_snapshot(backup_root, known, world_folder)) shared_from = *earlier;
    // One walk of the world (and of the earlier snapshot) gives the free-space check, the progress
    // and the new snapshot's size; its files are made read-only, so that no program writing a file
    // in place changes every snapshot that shares it.
    // Shared only where the earlier copy's recorded hashes vouch for it.
    HashedCopy hashed;
    if (!shared_from.empty()) {
        if (auto earlier =
                read_hashes(backup_root, hashes_file_of(known.facts_of(listed_name(shared_from.filename())))))
            hashed.earlier = std::move(*earlier);
    }
    TreePlan plan = plan_tree(copied, shared_from, FileAccess::read_only);
    share_only_known_equal(plan, hashed.earlier);
    require_free_space(job, backup_root, plan);
    ProgressMeter meter(job.clock, plan.bytes, plan.files, job.progress);
    const std::string made_name = utf8_of(snapshot.filename());
    auto note_check = [&](const WorldCheck& check) {
        auto pruning = job.locks.hold_pruning(job.stop);
        try {
            change_store(place, [&](SnapshotStore& store) {
                SnapshotFacts facts;
                facts.world_folder = utf8_of(world_folder);
                if (!check.whole) facts.check = check.reason;
                facts.checked_at = job.clock.now_seconds();
                // The hashes are written before the store names them: a name never leads nowhere.
                const std::string hashes_name = new_hashes_file_name(backup_root, made_name);
                write_hashes(backup_root, hashes_name, hashed.made);
                set_hashes_file(facts, hashes_name);
                store.snapshots[made_name] = std::move(facts);
            });
        } catch (const StoreUnreadable& failure) {
            unreadable = failure.what();  // never replaced: what it holds may be all a user has of pins
        }
    };
    WorldCheck check = copy_with_attempts(plan, snapshot, note_check, job.clock, job.stop, {}, &meter, &hashed);
    meter.finish();

    Json record;
    std::vector<std::string> complaints;
    auto complain = [&complaints](const std::string& line) { complaints.push_back(line); };
    job.settings.update(
        [&](Json& stored) {
            complaints.clear();  // a change that is tried again says its complaints once
            count_save(stored, complain);
            record = stored;
        },
        job.stop);

    double size_mb = size_mb_two_decimals(plan.bytes);
    RetentionRule rule = retention_rule(record, complain);
    for (const std::string& line : complaints) job.events.push_status(line, token::WARNING);
    // Another world's job may be filling or exporting one of its folders right now: spare those;
    // that job's own retention (or the next one) counts them.
    std::string own_part = world_name_part(world_name);
    // The history's days are counted from the moment the snapshot is named after.
    LocalDateTime now = read_timestamp(made_name).value_or(local_date_time(job.clock.now()).value_or(LocalDateTime{}));
    auto pruning = job.locks.hold_pruning(job.stop);
    std::size_t removed = 0;
    try {
        // Only on what the store says now: a pin written since the copy began counts.
        change_store(place, [&](SnapshotStore& store) {
            removed = apply_retention(backup_root, made_name, rule, now, store, [&](const std::string& folder_name) {
                std::string part = name_part(folder_name);
                return part != own_part && job.locks.is_held(part);
            });
            remove_unnamed_hashes(backup_root, store);
        });
    } catch (const StoreUnreadable& failure) {
        // Without its pins nothing can be removed safely.
        unreadable = failure.what();
    }
    return MadeSnapshot{snapshot, SnapshotNotice{world_name, size_mb, channel_id, std::move(record)}, removed,
                        unreadable, check};
}

}  // namespace

std::string fallback_detail(const fs::path& chosen, const fs::path& went_to) {
    return "The chosen backup folder " + utf8_of(chosen) + " is missing; this snapshot went to " + utf8_of(went_to) +
           ".";
}

namespace {

JobOutcome run_backup(const JobContext& job, const std::string& world_name,
                      const std::function<BackupSource()>& find_source, const std::string& channel_id,
                      const std::function<void(const std::string& line)>& fell_back) {
    JobOutcome outcome = JobOutcome::failed;
    try {
        job.events.push_status("Direct Snapshot Engine Active...", token::WARNING);
        try {
            // Resolved once: a drive plugged in meanwhile does not split the job between two folders.
            const BackupDir chosen = job.settings.resolve_backup_dir();
            fs::path backup_root = chosen.path;
            fs::create_directories(backup_root);
            remove_leftover_staging(backup_root, job.locks, job.stop);
            MadeSnapshot made;
            {
                // One job per world at a time, so two jobs never name, fill or prune the same folder.
                // Keyed by the name part: two display names can share one, and with it the folder names.
                JobLocks::Hold hold = job.hold_world(world_name_part(world_name));
                made = make_snapshot(job, backup_root, world_name, find_source, channel_id);
            }
            Json made_details{{"name", utf8_of(made.folder.filename())},
                              {"path", utf8_of(made.folder)},
                              {"world", world_name},
                              {"check", {{"whole", made.check.whole}, {"reason", made.check.reason}}},
                              {"removed", made.removed},
                              {"kept_because", made.kept_because}};
            if (!chosen.missing_choice.empty()) made_details["chosen_folder_missing"] = utf8_of(chosen.missing_choice);
            job.events.job_made(job_kind::BACKUP, made_details);
            // The snapshot is whole: the world is free for other jobs while the gateway is asked.
            bool told = job.notify && job.notify(made.notice);
            bool sent = job.send_offsite && job.send_offsite(utf8_of(made.folder.filename()));
            // Where nothing left the machine, the line says so, and the detail where to change that.
            job.events.push_status(told || sent ? BACKUP_SUCCESS_LINE : BACKUP_SAVED_HERE_LINE, token::SUCCESS);
            // Every time, and first: the user chose another folder, and this snapshot is not there.
            if (!chosen.missing_choice.empty()) {
                std::string line = fallback_detail(chosen.missing_choice, backup_root);
                job.add_detail(line);
                if (fell_back) fell_back(line);
            }
            if (!made.check.whole) job.add_detail(failed_check_detail(made.check.reason));
            job.add_detail(removed_detail(made.removed, made.kept_because));
            if (!told && !sent) job.add_detail(std::string(ONLY_HERE_DETAIL));
            outcome = JobOutcome::succeeded;
        } catch (...) {
            job.report_failure(BACKUP_FAILURE_PREFIX, std::current_exception());
            outcome = JobOutcome::failed;
        }
    } catch (...) {
        // Nothing leaves a worker.
    }
    return outcome;
}

}  // namespace

JobOutcome run_backup_job(const JobContext& job, const std::string& world_name, const std::string& channel_id,
                          const std::function<void(const std::string& line)>& fell_back) {
    return run_backup(
        job, world_name,
        [&job, &world_name] {
            auto world = job.worlds()->find(world_name);
            if (!world) throw std::runtime_error("'" + world_name + "' is no longer listed");
            return BackupSource{world_name, path_from_utf8(*world), {}};
        },
        channel_id, fell_back);
}

JobOutcome run_backup_job(const JobContext& job, const BackupSource& source, const std::string& channel_id) {
    return run_backup(job, source.world_name, [&source] { return source; }, channel_id, {});
}

}  // namespace quarn
