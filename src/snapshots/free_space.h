#pragma once
// The check every writing job makes first: does what it will write fit on the target's disk?
#include <cstdint>
#include <filesystem>

#include "core/job_context.h"

namespace quarn {

// Throws, with a text that begins with how much is needed, when the file system that `target` (or
// its nearest existing folder above) lies on has fewer than `needed` bytes free by the job's
// free-space query. A query that fails lets the job go on: the write itself will say.
void require_free_space(const JobContext& job, const std::filesystem::path& target, std::uintmax_t needed);

}  // namespace quarn
