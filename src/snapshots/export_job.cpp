#include "snapshots/export_job.h"

#include <stdexcept>
#include <system_error>

#include "core/job_failure.h"
#include "core/text.h"
#include "platform/file_ops.h"
#include "platform/utf8_path.h"
#include "snapshots/catalogue.h"
#include "snapshots/free_space.h"
#include "snapshots/snapshot_names.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

// Removes a plain file of the work file's name; a failure names the file, so that the status line's few characters
// show it rather than the start of a long path.
void remove_work_file(const fs::path& work_file) {
    try {
        remove_plain_file(work_file);
    } catch (const fs::filesystem_error& failure) {
        throw std::runtime_error(failure.code().message() + ": " + utf8_of(work_file.filename()));
    }
}

}  // namespace

fs::path export_snapshot(const fs::path& backup_root, const std::string& folder_name, const ArchiveOptions& options,
                         const std::function<void(const std::vector<ArchiveItem>&)>& before_writing) {
    if (!is_plain_entry_name(folder_name)) throw std::runtime_error("Invalid snapshot name: " + folder_name);
    // A staging folder holds a snapshot still being made (or left half-made by a killed job).
    if (!is_snapshot_folder_name(folder_name)) throw std::runtime_error("Snapshot folder not found: " + folder_name);
    const fs::path source = listed_entry(backup_root, folder_name);
    const fs::path work_file = backup_root / path_from_utf8(folder_name + ".zip");
    const fs::path export_file = backup_root / path_from_utf8(folder_name + ".mcworld");

    std::error_code error;
    // Only what the catalogue lists: a link in the backup root is no snapshot folder, wherever it leads.
    fs::file_status status = fs::symlink_status(source, error);
    if (!fs::exists(status)) throw std::runtime_error("Snapshot folder not found: " + folder_name);
    if (error) throw std::runtime_error(error.message() + ": " + folder_name);
    if (!fs::is_directory(status)) throw std::runtime_error("Not a folder: " + folder_name);

    // A work file that an earlier export left (one that was killed) goes first. Anything else of that name, a link
    // above all, stays as it is, and creating the work file then fails: it is only ever a new file of our own.
    std::vector<ArchiveItem> items = list_archive_items(source);
    if (before_writing) before_writing(items);
    remove_work_file(work_file);
    try {
        write_world_archive(source, items, work_file, options);
        // One rename puts the new file in place of the old: until it succeeds the older export stays whole.
        fs::rename(work_file, export_file, error);
        if (error) throw std::runtime_error(error.message() + ": " + folder_name + ".mcworld");
    } catch (...) {
        // Nothing half-written stays to fill the disk. A name that was taken by something else is left alone.
        try {
            remove_plain_file(work_file);
        } catch (const std::exception&) {
            // The export's own failure is the one to report.
        }
        throw;
    }
    return export_file;
}

std::string exported_detail(const std::string& folder_name) { return "Saved as \"" + folder_name + ".mcworld\"."; }

JobOutcome run_export_job(const JobContext& job, const std::string& folder_name) {
    JobOutcome outcome = JobOutcome::failed;
    job.events.push_status("Compiling .mcworld file... Please wait.", token::WARNING);
    try {
        if (!is_plain_entry_name(folder_name)) throw std::runtime_error("Invalid snapshot name: " + folder_name);
        {
            // Another job on this world (a backup's retention, a restore) waits until the archive is written.
            JobLocks::Hold hold = job.hold_world(name_part(folder_name));
            fs::path backup_root = job.backup_root();
            // The one listing of the snapshot sizes the check: at worst nothing compresses (the tables
            // are compressed already, small random files do not), and each entry adds its headers.
            fs::path written =
                export_snapshot(backup_root, folder_name, {}, [&](const std::vector<ArchiveItem>& items) {
                    require_free_space(job, backup_root, archive_size_bound(items));
                });
            job.events.job_made(
                job_kind::EXPORT_SNAPSHOT,
                Json{{"name", utf8_of(written.filename())}, {"path", utf8_of(written)}, {"snapshot", folder_name}});
        }
        job.events.push_status(EXPORT_SUCCESS_LINE, token::SUCCESS);
        job.add_detail(exported_detail(folder_name));
        outcome = JobOutcome::succeeded;
    } catch (...) {
        job.report_failure(EXPORT_FAILURE_PREFIX, std::current_exception());
    }
    return outcome;
}

}  // namespace quarn
