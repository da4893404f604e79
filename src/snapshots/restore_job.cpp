#include "snapshots/restore_job.h"

#include <optional>
#include <stdexcept>

#include "core/job_failure.h"
#include "platform/utf8_path.h"
#include "snapshots/catalogue.h"
#include "snapshots/snapshot_names.h"
#include "snapshots/tree_copy.h"
#include "snapshots/tree_move.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view START_LINE = "Initializing Time Machine... Please wait.";
constexpr std::string_view GAME_RUNNING_LINE = "Error: Close Minecraft entirely before restoring!";
constexpr std::string_view NO_MATCH_LINE = "Error: Cannot match snapshot to a current world folder.";
constexpr std::string_view SUCCESS_LINE = "Rollback Succeeded! Launch Minecraft.";
constexpr std::string_view FAILURE_PREFIX = "System Error: ";

// The first world of the table, in its order, whose safe name is the snapshot's name part.
std::optional<fs::path> matching_world(const WorldTable& table, const std::string& snapshot_name_part) {
    for (const auto& [display_name, folder] : table.entries()) {
        if (safe_name(display_name) == snapshot_name_part) return path_from_utf8(folder);
    }
    return std::nullopt;
}

// After a failed copy: drops what was copied and moves the parked live world back. Best effort;
// when it cannot finish, the live world stays in the crash-recovery folder.
void put_back(const fs::path& world, const fs::path& parked, bool was_parked) noexcept {
    std::error_code error;
    fs::remove_all(world, error);
    if (error || !was_parked) return;
    try {
        move_tree(parked, world);
    } catch (...) {
    }
}

// Parks the live world, copies the snapshot in, and drops the parked world.
void replace_world(const fs::path& snapshot, const fs::path& world) {
    fs::path parked = crash_recovery_path(world);
    // Left by an earlier restore that did not finish.
    if (fs::exists(parked)) fs::remove_all(parked);
    bool was_parked = false;
    if (fs::exists(world)) {
        move_tree(world, parked);
        was_parked = true;
    }
    try {
        fs::create_directories(world);
        copy_tree(snapshot, world, CopyInto::existing_folder);
    } catch (...) {
        put_back(world, parked, was_parked);
        throw;
    }
    if (fs::exists(parked)) fs::remove_all(parked);
}

JobOutcome restore(const JobContext& job, const std::string& folder_name) {
    if (job.game_running()) {
        job.events.push_status(GAME_RUNNING_LINE, token::danger);
        return JobOutcome::refused;
    }
    // The name comes from the page: it must not reach outside the backup root.
    if (!is_plain_entry_name(folder_name)) throw std::runtime_error("Not a snapshot folder: " + folder_name);
    std::string key = name_part(folder_name);
    std::optional<fs::path> world = matching_world(*job.worlds(), key);
    if (!world) {
        job.events.push_status(NO_MATCH_LINE, token::danger);
        return JobOutcome::refused;
    }
    // No backup, export or other restore of this world meanwhile.
    JobLocks::Hold hold = job.locks.hold(key, job.stop);
    fs::path snapshot = job.backup_root() / path_from_utf8(folder_name);
    // Only what the catalogue lists counts: a real folder (not a link), not a crash-recovery one.
    std::error_code error;
    if (!is_snapshot_folder_name(folder_name) || !fs::is_directory(fs::symlink_status(snapshot, error))) {
        throw std::runtime_error("Snapshot not found: " + folder_name);
    }
    replace_world(snapshot, *world);
    job.events.push_status(SUCCESS_LINE, token::success);
    return JobOutcome::succeeded;
}

}  // namespace

fs::path crash_recovery_path(const fs::path& world_folder) {
    fs::path folder = world_folder.has_filename() ? world_folder : world_folder.parent_path();
    // Appended to the path itself: through a narrow string a name outside the code page would be lost on Windows.
    folder += std::string_view(CRASH_RECOVERY_SUFFIX);
    return folder;
}

JobOutcome run_restore_job(const JobContext& job, const std::string& folder_name) {
    JobOutcome outcome = JobOutcome::failed;
    job.events.push_status(START_LINE, token::warning);
    try {
        outcome = restore(job, folder_name);
    } catch (...) {
        job.events.push_status(failure_line(FAILURE_PREFIX, std::current_exception()), token::danger);
    }
    job.events.page_call("resetActions");
    return outcome;
}

}  // namespace quarn
