#include "snapshots/restore_job.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/job_failure.h"
#include "core/progress_meter.h"
#include "core/text.h"
#include "platform/utf8_path.h"
#include "snapshots/catalogue.h"
#include "snapshots/free_space.h"
#include "snapshots/snapshot_check.h"
#include "snapshots/snapshot_names.h"
#include "snapshots/snapshot_store.h"
#include "trees/staging.h"
#include "trees/tree_copy.h"
#include "trees/tree_move.h"
#include "trees/tree_plan.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view START_LINE = "Initializing Time Machine... Please wait.";
constexpr std::string_view GAME_RUNNING_LINE = "Error: Close Minecraft entirely before restoring!";
constexpr std::string_view SERVER_RUNNING_LINE =
    "Error: Stop the dedicated server that plays this world before restoring.";
constexpr std::string_view NO_MATCH_LINE = "Error: Cannot match snapshot to a current world folder.";
constexpr std::string_view SUCCESS_LINE = "Rollback Succeeded! Launch Minecraft.";
constexpr std::string_view FAILED_CHECK_LINE = "Error: Snapshot failed its check. Nothing was restored.";

using World = RestoreWorld;

fs::file_type type_no_follow(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type();
}

// The world folder a listed folder stands for: a crash-recovery folder that the scanner lists (its
// world folder gone, after a restore was cut short) stands for the world folder it was parked from.
fs::path world_folder_of(const std::string& listed) {
    fs::path path = path_from_utf8(listed);
    std::string folder_name = utf8_of(path.filename());
    if (folder_name.ends_with(CRASH_RECOVERY_SUFFIX)) {
        path.replace_filename(path_from_utf8(folder_name.substr(0, folder_name.size() - CRASH_RECOVERY_SUFFIX.size())));
    }
    return path;
}

// The worlds of the table, in its order, whose snapshots carry this name part.
std::vector<World> worlds_named(const WorldTable& table, const std::string& wanted) {
    std::vector<World> found;
    for (const auto& [display_name, folder] : table.entries()) {
        if (world_name_part(display_name) != wanted) continue;
        fs::path path = world_folder_of(folder);
        bool listed = std::any_of(found.begin(), found.end(), [&](const World& world) { return world.folder == path; });
        if (!listed) found.push_back({display_name, path});
    }
    return found;
}

// "A" and "B", or "A", "B" and "C".
std::string quoted_list(const std::vector<World>& worlds) {
    std::string text;
    for (std::size_t i = 0; i < worlds.size(); ++i) {
        if (i > 0) text += i + 1 == worlds.size() ? " and " : ", ";
        text += "\"" + worlds[i].display_name + "\"";
    }
    return text;
}

// The snapshot's world among several that share its name part: the one whose display name its own
// "levelname.txt" gives. Nothing when that does not single one out.
std::optional<World> pick_by_level_name(const std::vector<World>& worlds, const fs::path& snapshot) {
    std::string level_name = snapshot_level_name(snapshot);
    std::optional<World> picked;
    for (const auto& world : worlds) {
        if (level_name.empty() || world.display_name != level_name) continue;
        if (picked) return std::nullopt;
        picked = world;
    }
    return picked;
}

// Why a snapshot whose world folder is gone goes into no other world, and what can be done instead.
std::string gone_world_detail(const fs::path& folder) {
    return "The world it was made from, folder \"" + utf8_of(folder.filename()) +
           "\", is gone; it can be restored as a new world.";
}

// The check every restore makes first, under its holds. False when the snapshot failed and the job
// refused it; for a failed snapshot restored anyway, `note` says so for below the success line.
bool passes_check(const JobContext& job, const fs::path& backup_root, const std::string& folder_name,
                  FailedCheck failed, std::string& note) {
    WorldCheck check =
        check_snapshot({backup_root, job.settings.locations().config_dir, folder_name}, job.locks, job.clock, job.stop);
    if (check.whole) return true;
    if (failed == FailedCheck::restore_anyway) {
        note = "Restored although it failed its check: " + check.reason + ".";
        return true;
    }
    job.events.push_status(FAILED_CHECK_LINE, token::DANGER);
    job.add_detail(failed_check_text(check) + " Nothing was changed; it is restored only once that is confirmed.");
    return false;
}

// Held while a restore writes a world: that world's job lock and, for a snapshot renamed away from
// its world's name part, the lock of the snapshot's own name part too, so that no backup writes the
// world and no rename or retention takes the snapshot meanwhile. Taken in one order, so that two
// restores never wait for each other.
class RestoreHolds {
public:
    RestoreHolds(const JobContext& job, std::string world_part, std::string snapshot_part) {
        if (snapshot_part < world_part) std::swap(world_part, snapshot_part);
        first_.emplace(job.locks, world_part, job.stop, [&job] { job.say_waiting(); });
        if (snapshot_part != world_part)
            second_.emplace(job.locks, snapshot_part, job.stop, [&job] { job.say_waiting(); });
    }

private:
    std::optional<JobLocks::Hold> first_;
    std::optional<JobLocks::Hold> second_;
};

// Moves the parked world into the backup root as a snapshot and notes it "before restore"; gives
// its name, or nothing when no world was parked.
std::optional<std::string> keep_replaced_world(const JobContext& job, const World& world, const fs::path& backup_root) {
    auto kept = keep_parked_world(world.folder, backup_root, world.display_name, job.clock, job.stop);
    if (!kept) return std::nullopt;
    std::string name = utf8_of(kept->filename());
    try {
        auto pruning = job.locks.hold_pruning(job.stop);
        change_store(StorePlace{backup_root, job.settings.locations().config_dir / OLD_MARKS_FOLDER_NAME},
                     [&](SnapshotStore& store) {
                         SnapshotFacts& facts = store.snapshots[name];
                         facts.before_restore = true;
                         facts.world_folder = utf8_of(world.folder);
                     });
    } catch (const std::exception&) {
        // The snapshot is kept all the same; only its label is missing.
    }
    return name;
}

JobOutcome restore(const JobContext& job, const std::string& folder_name, FailedCheck failed) {
    if (job.game_running()) {
        job.events.push_status(GAME_RUNNING_LINE, token::DANGER);
        return JobOutcome::refused;
    }
    // The name comes from the page: it must not reach outside the backup root.
    if (!is_plain_entry_name(folder_name)) throw std::runtime_error("Not a snapshot folder: " + folder_name);
    fs::path backup_root = job.backup_root();
    fs::path snapshot = listed_entry(backup_root, folder_name);
    RestoreMatch match =
        match_restore_world(*job.worlds(), snapshot, folder_name,
                            recorded_world_folder(backup_root, job.settings.locations().config_dir, folder_name));
    if (!match.candidates.empty()) {
        // Two display names can share a safe name ("Café" with a combining accent, and "Cafe"):
        // restoring into the wrong one would lose that world.
        job.events.push_status("Error: Snapshot fits more than one world: " + quoted_list(match.candidates) + ".",
                               token::DANGER);
        return JobOutcome::refused;
    }
    if (!match.world) {
        job.events.push_status(NO_MATCH_LINE, token::DANGER);
        if (!match.gone.empty()) job.add_detail(gone_world_detail(match.gone));
        return JobOutcome::refused;
    }
    const World& world = *match.world;
    if (job.server_plays && job.server_plays(world.folder)) {
        job.events.push_status(SERVER_RUNNING_LINE, token::DANGER);
        return JobOutcome::refused;
    }
    // No backup, export or other restore of this world or this snapshot meanwhile.
    RestoreHolds holds(job, world_name_part(world.display_name), name_part(folder_name));
    listed_snapshot(backup_root, folder_name);
    std::string anyway_note;
    if (!passes_check(job, backup_root, folder_name, failed, anyway_note)) return JobOutcome::refused;
    // What an interrupted restore left parked is the played world: it is kept before anything goes.
    std::optional<std::string> recovered = keep_replaced_world(job, world, backup_root);
    // One walk of the snapshot gives the free-space check and the progress; the world's files are
    // made writable again (a snapshot's are read-only).
    TreePlan plan = plan_tree(snapshot, {}, FileAccess::writable);
    require_free_space(job, world.folder.parent_path(), plan);
    ProgressMeter meter(job.clock, plan.bytes, plan.files, job.progress);
    bool parked = replace_world(plan, world.folder, {}, [&meter](std::uintmax_t bytes) { meter.add_file(bytes); });
    meter.finish();
    Json details{{"snapshot", folder_name},
                 {"world", world.display_name},
                 {"folder", utf8_of(world.folder)},
                 {"replaced", parked ? "kept" : "none"}};
    if (recovered) details["recovered"] = *recovered;
    std::string detail;
    if (parked) {
        try {
            if (auto kept = keep_replaced_world(job, world, backup_root)) {
                details["kept_as"] = *kept;
                detail =
                    "The world it replaced, \"" + world.display_name + "\", is kept as snapshot \"" + *kept + "\".";
            }
        } catch (const std::exception& failure) {
            // The snapshot is in place; the world it replaced waits whole beside it.
            details["replaced"] = "parked";
            detail = "The world it replaced stays in \"" + utf8_of(crash_recovery_path(world.folder).filename()) +
                     "\": " + failure.what();
        }
    }
    job.events.job_made(job_kind::RESTORE, details);
    job.events.push_status(SUCCESS_LINE, token::SUCCESS);
    job.add_detail(detail);
    job.add_detail(anyway_note);
    return JobOutcome::succeeded;
}

// The staging folders that killed restores as a new world left in the world root: those of "BASE"
// and "BASE N" for the base name these restores share, whose world was never put in place, and
// whose folder no world of the table has (a plain restore into that folder holds another lock).
void remove_leftover_new_worlds(const fs::path& world_root, const std::string& base, const WorldTable& table) {
    auto is_numbered = [&](const std::string& name) {
        if (name == base) return true;
        if (!name.starts_with(base + " ") || name.size() == base.size() + 1) return false;
        return name.find_first_not_of("0123456789", base.size() + 1) == std::string::npos;
    };
    std::vector<fs::path> leftovers;
    std::error_code error;
    for (fs::directory_iterator it(world_root, error), end; !error && it != end; it.increment(error)) {
        std::optional<std::string> staged = staged_name(utf8_of(it->path().filename()));
        if (!staged || !is_numbered(*staged)) continue;
        fs::path world = world_root / path_from_utf8(*staged);
        bool listed = std::any_of(table.entries().begin(), table.entries().end(), [&](const WorldTable::Entry& entry) {
            return path_from_utf8(entry.second) == world;
        });
        if (!listed && type_no_follow(world) == fs::file_type::not_found) leftovers.push_back(world);
    }
    for (const auto& world : leftovers) discard_staging(world);
}

JobOutcome restore_as_new_world(const JobContext& job, const std::string& folder_name, const fs::path& world_root,
                                FailedCheck failed) {
    if (!is_plain_entry_name(folder_name)) throw std::runtime_error("Not a snapshot folder: " + folder_name);
    if (world_root.empty()) throw std::runtime_error("No folder of the game's worlds was found.");
    fs::path snapshot = listed_snapshot(job.backup_root(), folder_name);
    std::string wanted = snapshot_level_name(snapshot);
    std::string base = new_world_folder_base(safe_name(wanted).empty() ? name_part(folder_name) : wanted);
    // Every restore as a new world that names its folder after `base` waits for this one, so the
    // leftovers of that name are a killed one's.
    RestoreHolds holds(job, base, name_part(folder_name));
    listed_snapshot(job.backup_root(), folder_name);
    std::string anyway_note;
    if (!passes_check(job, job.backup_root(), folder_name, failed, anyway_note)) return JobOutcome::refused;
    remove_leftover_new_worlds(world_root, base, *job.worlds());
    fs::path world = free_world_folder(world_root, base);
    replace_world(snapshot, world);
    job.events.job_made(
        job_kind::RESTORE,
        Json{{"snapshot", folder_name}, {"world", wanted}, {"folder", utf8_of(world)}, {"replaced", "none"}});
    job.events.push_status("Restored as a new world in folder \"" + utf8_of(world.filename()) + "\". Launch Minecraft.",
                           token::SUCCESS);
    job.add_detail(anyway_note);
    return JobOutcome::succeeded;
}

}  // namespace

fs::path crash_recovery_path(const fs::path& world_folder) {
    fs::path folder = world_folder.has_filename() ? world_folder : world_folder.parent_path();
    // Appended to the path itself: through a narrow string a name outside the code page would be lost on Windows.
    folder += std::string_view(CRASH_RECOVERY_SUFFIX);
    return folder;
}

std::optional<fs::path> keep_parked_world(const fs::path& world_folder, const fs::path& backup_root,
                                          const std::string& display_name, Clock& clock, std::stop_token stop) {
    fs::path parked = crash_recovery_path(world_folder);
    // A staged copy that was never put in place, a parked world whose removal was cut short.
    discard_staging(world_folder);
    discard_staging(parked);
    fs::file_type type = type_no_follow(parked);
    if (type == fs::file_type::not_found) return std::nullopt;
    if (type != fs::file_type::directory) {
        // A link or a file of that name holds no world; it would only block parking.
        fs::remove(parked);
        return std::nullopt;
    }
    fs::create_directories(backup_root);
    fs::path kept = free_snapshot_path(backup_root, display_name, clock, stop);
    move_tree(parked, kept);
    return kept;
}

bool replace_world(const fs::path& snapshot, const fs::path& world_folder, const std::function<void()>& after_parking,
                   CopiedFile copied) {
    return replace_world(plan_tree(snapshot, {}, FileAccess::writable), world_folder, after_parking, std::move(copied));
}

bool replace_world(const TreePlan& snapshot, const fs::path& world_folder, const std::function<void()>& after_parking,
                   CopiedFile copied) {
    fs::path world = world_folder.has_filename() ? world_folder : world_folder.parent_path();
    fs::path parked = crash_recovery_path(world);
    // Until the copy is whole the live world stays untouched.
    try {
        CopyOptions options;
        options.copied = std::move(copied);
        copy_tree(snapshot, begin_staging(world), CopyInto::new_folder, options);
    } catch (...) {
        discard_staging(world);
        throw;
    }
    bool was_parked = false;
    if (type_no_follow(world) != fs::file_type::not_found) {
        try {
            move_tree(world, parked);
        } catch (...) {
            discard_staging(world);
            throw;
        }
        was_parked = true;
    }
    if (after_parking) after_parking();
    try {
        put_in_place(world);
    } catch (...) {
        discard_staging(world);
        if (was_parked) {
            try {
                move_tree(parked, world);
            } catch (...) {
                // The live world stays parked, whole; the next restore keeps it as a snapshot.
            }
        }
        throw;
    }
    return was_parked;
}

namespace {

// The start line, the work, and its failure line.
JobOutcome run_reporting(const JobContext& job, const std::function<JobOutcome()>& work) {
    JobOutcome outcome = JobOutcome::failed;
    job.events.push_status(START_LINE, token::WARNING);
    try {
        outcome = work();
    } catch (...) {
        job.report_failure(RESTORE_FAILURE_PREFIX, std::current_exception());
    }
    return outcome;
}

}  // namespace

JobOutcome run_restore_job(const JobContext& job, const std::string& folder_name, FailedCheck failed) {
    return run_reporting(job, [&] { return restore(job, folder_name, failed); });
}

JobOutcome run_restore_as_new_world_job(const JobContext& job, const std::string& folder_name,
                                        const fs::path& world_root, FailedCheck failed) {
    return run_reporting(job, [&] { return restore_as_new_world(job, folder_name, world_root, failed); });
}

RestoreMatch match_restore_world(const WorldTable& table, const fs::path& snapshot, const std::string& folder_name,
                                 const fs::path& made_from) {
    RestoreMatch match;
    if (!made_from.empty()) {
        // A world is its folder: another world that took its name since never receives it.
        const fs::path wanted = made_from.lexically_normal();
        for (const auto& [display_name, folder] : table.entries()) {
            fs::path path = world_folder_of(folder);
            if (path.lexically_normal() != wanted) continue;
            match.world = World{display_name, path};
            return match;
        }
        match.gone = made_from;
        return match;
    }
    std::vector<World> worlds = worlds_named(table, name_part(folder_name));
    if (worlds.size() == 1) {
        match.world = worlds.front();
        return match;
    }
    if (worlds.empty()) {
        // Renamed: its own level name is all that is left to find its world by.
        std::string level_name = snapshot_level_name(snapshot);
        if (level_name.empty()) return match;
        for (const auto& [display_name, folder] : table.entries()) {
            if (display_name == level_name) match.world = World{display_name, path_from_utf8(folder)};
        }
        return match;
    }
    match.world = pick_by_level_name(worlds, snapshot);
    if (!match.world) match.candidates = std::move(worlds);
    return match;
}

fs::path recorded_world_folder(const fs::path& backup_root, const fs::path& config_dir,
                               const std::string& folder_name) {
    try {
        StorePlace place{backup_root, config_dir / OLD_MARKS_FOLDER_NAME};
        return path_from_utf8(read_store(place).facts_of(folder_name).world_folder);
    } catch (const StoreUnreadable&) {
        return {};
    }
}

std::string new_world_folder_base(std::string_view wanted) {
    std::string base = fitting_name_part(safe_name(wanted), 16);
    return base.empty() ? "Restored world" : base;
}

fs::path free_world_folder(const fs::path& world_root, std::string_view wanted) {
    std::string base = new_world_folder_base(wanted);
    for (int number = 1;; ++number) {
        fs::path candidate = world_root / path_from_utf8(number == 1 ? base : base + " " + std::to_string(number));
        bool taken = type_no_follow(candidate) != fs::file_type::not_found ||
                     type_no_follow(crash_recovery_path(candidate)) != fs::file_type::not_found ||
                     type_no_follow(staging_folder(candidate)) != fs::file_type::not_found;
        if (!taken) return candidate;
    }
}

}  // namespace quarn
