#pragma once
// The export job: one snapshot folder becomes "<name>.mcworld" in the backup root, the form the game imports.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/job_context.h"
#include "snapshots/world_archive.h"

namespace quarn {

// Archives the snapshot folder `folder_name` of `backup_root` into the work file "<folder_name>.zip" and puts it in
// place of "<folder_name>.mcworld" in one step. The work file is always created new; a plain file of that name,
// left by an export that was killed, is removed first, and anything else of that name fails the export. Nothing
// is written when the name is refused or is no real folder (a link is refused), and a failed export removes its
// work file. `before_writing` hears what the archive will hold, listed once, before anything is written (and may
// throw to stop it). Gives the path of the file written. Throws std::runtime_error whose text begins with what
// went wrong.
std::filesystem::path export_snapshot(const std::filesystem::path& backup_root, const std::string& folder_name,
                                      const ArchiveOptions& options = {},
                                      const std::function<void(const std::vector<ArchiveItem>&)>& before_writing = {});

inline constexpr std::string_view EXPORT_SUCCESS_LINE = ".mcworld successfully exported to backup folder!";
inline constexpr std::string_view EXPORT_FAILURE_PREFIX = "Export Error: ";
// What the export adds below its success line: the file it wrote.
std::string exported_detail(const std::string& folder_name);

// The export worker: the start line, the hold on the snapshot's world, the export, and its result line with the
// written file as its detail.
JobOutcome run_export_job(const JobContext& job, const std::string& folder_name);

}  // namespace quarn
