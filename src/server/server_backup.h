#pragma once
// A backup of a dedicated server's world while it runs: its saving held, the listed files copied
// as they stood, saving resumed, and that copy made a snapshot as every backup makes one (names,
// the store, sharing unchanged files, the world check, retention, off-site copies).
#include <filesystem>
#include <string>
#include <string_view>

#include "core/job_context.h"
#include "server/save_hold.h"
#include "server/server_console.h"
#include "server/server_world.h"

namespace quarn {

inline constexpr std::string_view HOLDING_LINE = "Holding the server's saving...";
inline constexpr std::string_view NOT_RESUMED_DETAIL =
    "The server did not say that it resumed saving: type 'save resume' in its console.";

// Where the copy made during the hold waits to become a snapshot: a folder of the settings folder,
// never listed as a snapshot, cleared before each backup of that world.
std::filesystem::path held_copy_folder(const std::filesystem::path& config_dir, const std::string& world_name);

// The worker: runs the whole job on the calling thread and reports through the job's events.
// Never throws.
JobOutcome run_server_backup_job(const JobContext& job, const ServerWorld& world, ServerConsole& console,
                                 const HoldTimings& timings = {});

}  // namespace quarn
