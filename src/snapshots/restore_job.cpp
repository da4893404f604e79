#include "snapshots/restore_job.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/job_failure.h"
#include "core/text.h"
#include "platform/read_file.h"
#include "platform/utf8_path.h"
#include "snapshots/catalogue.h"
#include "snapshots/free_space.h"
#include "snapshots/snapshot_names.h"
#include "snapshots/staging.h"
#include "snapshots/tree_copy.h"
#include "snapshots/tree_move.h"
#include "snapshots/tree_size.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view START_LINE = "Initializing Time Machine... Please wait.";
constexpr std::string_view GAME_RUNNING_LINE = "Error: Close Minecraft entirely before restoring!";
constexpr std::string_view NO_MATCH_LINE = "Error: Cannot match snapshot to a current world folder.";
constexpr std::string_view SUCCESS_LINE = "Rollback Succeeded! Launch Minecraft.";
constexpr std::string_view FAILURE_PREFIX = "System Error: ";
// As the scanner: no world name needs more, and a bigger "levelname.txt" decides nothing.
constexpr std::size_t max_level_name_bytes = 4096;

struct World {
    std::string display_name;
    fs::path folder;
};

fs::file_type type_no_follow(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type();
}

// The worlds of the table, in its order, whose snapshots carry this name part. A crash-recovery
// folder that the scanner lists (its world folder gone, after a restore was cut short) stands for
// the world folder it was parked from.
std::vector<World> worlds_named(const WorldTable& table, const std::string& wanted) {
    std::vector<World> found;
    for (const auto& [display_name, folder] : table.entries()) {
        if (snapshot_name_part(display_name) != wanted) continue;
        fs::path path = path_from_utf8(folder);
        std::string folder_name = utf8_of(path.filename());
        if (folder_name.ends_with(CRASH_RECOVERY_SUFFIX)) {
            path.replace_filename(path_from_utf8(folder_name.substr(0, folder_name.size() - CRASH_RECOVERY_SUFFIX.size())));
        }
        bool listed = std::any_of(found.begin(), found.end(), [&](const World& world) { return world.folder == path; });
        if (!listed) found.push_back({display_name, path});
    }
    return found;
}

// The name that the snapshot's own "levelname.txt" gives, read as the scanner reads one; empty
// when it has none that can be read.
std::string level_name_of(const fs::path& snapshot) {
    auto bytes = read_small_file(snapshot / "levelname.txt", max_level_name_bytes);
    return bytes ? trim_white_space(unify_line_ends(valid_utf8(*bytes))) : std::string();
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
    std::string level_name = level_name_of(snapshot);
    std::optional<World> picked;
    for (const auto& world : worlds) {
        if (level_name.empty() || world.display_name != level_name) continue;
        if (picked) return std::nullopt;
        picked = world;
    }
    return picked;
}

// `replaced_world` is set to the path whose staging folder then holds the world that was replaced.
JobOutcome restore(const JobContext& job, const std::string& folder_name, fs::path& replaced_world) {
    if (job.game_running()) {
        job.events.push_status(GAME_RUNNING_LINE, token::danger);
        return JobOutcome::refused;
    }
    // The name comes from the page: it must not reach outside the backup root.
    if (!is_plain_entry_name(folder_name)) throw std::runtime_error("Not a snapshot folder: " + folder_name);
    std::string key = name_part(folder_name);
    std::vector<World> worlds = worlds_named(*job.worlds(), key);
    if (worlds.empty()) {
        job.events.push_status(NO_MATCH_LINE, token::danger);
        return JobOutcome::refused;
    }
    // No backup, export or other restore of this world meanwhile.
    JobLocks::Hold hold = job.locks.hold(key, job.stop);
    fs::path backup_root = job.backup_root();
    fs::path snapshot = backup_root / path_from_utf8(folder_name);
    // Only what the catalogue lists counts: a real folder (not a link), not a crash-recovery one.
    if (!is_snapshot_folder_name(folder_name) || type_no_follow(snapshot) != fs::file_type::directory) {
        throw std::runtime_error("Snapshot not found: " + folder_name);
    }
    World world = worlds.front();
    if (worlds.size() > 1) {
        // Two display names can share a safe name ("Café" with a combining accent, and "Cafe"):
        // restoring into the wrong one would lose that world.
        auto picked = pick_by_level_name(worlds, snapshot);
        if (!picked) {
            job.events.push_status("Error: Snapshot fits more than one world: " + quoted_list(worlds) + ".",
                                   token::danger);
            return JobOutcome::refused;
        }
        world = *picked;
    }
    std::optional<fs::path> recovered =
        keep_parked_world(world.folder, backup_root, world.display_name, job.clock, job.stop);
    require_free_space(job, world.folder.parent_path(), tree_size_bytes(snapshot));
    bool replaced = type_no_follow(world.folder) != fs::file_type::not_found;
    if (replace_world(snapshot, world.folder)) replaced_world = crash_recovery_path(world.folder);
    Json details{{"snapshot", folder_name},
                 {"world", world.display_name},
                 {"folder", utf8_of(world.folder)},
                 {"replaced", replaced ? "removed" : "none"}};
    if (recovered) details["recovered"] = utf8_of(recovered->filename());
    job.events.job_made(job_kind::restore, details);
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

bool replace_world(const fs::path& snapshot, const fs::path& world_folder, const std::function<void()>& after_parking) {
    fs::path world = world_folder.has_filename() ? world_folder : world_folder.parent_path();
    fs::path parked = crash_recovery_path(world);
    // Until the copy is whole the live world stays untouched.
    try {
        copy_tree(snapshot, begin_staging(world), CopyInto::new_folder);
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
    return was_parked && set_aside(parked);
}

JobOutcome run_restore_job(const JobContext& job, const std::string& folder_name) {
    JobOutcome outcome = JobOutcome::failed;
    job.events.push_status(START_LINE, token::warning);
    fs::path replaced_world;
    try {
        outcome = restore(job, folder_name, replaced_world);
    } catch (...) {
        job.events.push_status(failure_line(FAILURE_PREFIX, std::current_exception()), token::danger);
    }
    job.events.page_call("resetActions");
    // The world is in place and the page free again: removing the world it replaced holds up
    // nobody. Should the program end first, the next restore of this world removes what is left.
    if (!replaced_world.empty()) discard_staging(replaced_world);
    return outcome;
}

}  // namespace quarn
