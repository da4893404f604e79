/*
 * Backs up the world of a running server in two stages. copy_while_held first has the listed files
 * copied into a held folder, and run_backup_job then makes a snapshot from that copy, so the
 * longer work happens after the hold. The console is needed only for the first stage.
 */
#include "server/server_backup.h"

#include <system_error>

#include "platform/file_ops.h"
#include "platform/utf8_path.h"
#include "server/held_copy.h"
#include "snapshots/backup_job.h"
#include "snapshots/snapshot_names.h"

namespace quarn {

namespace fs = std::filesystem;

fs::path held_copy_folder(const fs::path& config_dir, const std::string& world_name) {
    return config_dir / "server" / "held" / path_from_utf8(world_name_part(world_name));
}

JobOutcome run_server_backup_job(const JobContext& job, const ServerWorld& world, ServerConsole& console,
                                 const HoldTimings& timings) {
    const fs::path held = held_copy_folder(job.settings.locations().config_dir, world.display_name);
    // The copy stands inside: the folder itself is made anew each time, and a killed backup's is cleared.
    const fs::path copy = held / path_from_utf8(world.folder_name());
    // An exception before run_backup_job returns leaves this at failed; one thrown later keeps the
    // job's own outcome.
    JobOutcome outcome = JobOutcome::failed;
    try {
        std::error_code ignored;
        remove_tree(held, ignored);
        job.events.push_status(HOLDING_LINE, token::WARNING);
        bool resumed = false;
        try {
            resumed = copy_while_held(
                console, job.clock, job.stop, timings, world.folder_name(),
                [&](const std::vector<HeldFile>& files) { copy_held_files(world.folder, files, copy); });
        } catch (...) {
            // run_backup_job is not reached on this path, so the failure is reported here and a
            // half-made copy is cleared.
            job.report_failure(BACKUP_FAILURE_PREFIX, std::current_exception());
            remove_tree(held, ignored);
            return JobOutcome::failed;
        }
        // The copy is already complete, so an unconfirmed resume is reported but does not change
        // the outcome.
        if (!resumed) job.events.push_status(NOT_RESUMED_DETAIL, token::DANGER);
        outcome = run_backup_job(job, BackupSource{world.display_name, world.folder, copy}, "");
        if (!resumed) job.add_detail(std::string(NOT_RESUMED_DETAIL));
        remove_tree(held, ignored);
    } catch (...) {
        // Nothing leaves a worker.
    }
    return outcome;
}

}  // namespace quarn
