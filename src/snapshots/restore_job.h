#pragma once
// The restore job: puts one snapshot folder back in place of the live world it was taken from.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/job_context.h"

namespace quarn {

inline constexpr std::string_view CRASH_RECOVERY_SUFFIX = "_CRASH_RECOVERY";

// Runs the whole job on the calling thread: status lines, and the page call resetActions at the end.
// Nothing escapes it.
JobOutcome run_restore_job(const JobContext& job, const std::string& folder_name);

// The world folder's sibling where the live world waits while the snapshot is copied in.
std::filesystem::path crash_recovery_path(const std::filesystem::path& world_folder);

}  // namespace quarn
