#pragma once
// The check every writing job makes first: does what it will write fit on the target's disk?
#include <cstdint>
#include <filesystem>
#include <functional>

#include "core/job_context.h"
#include "trees/tree_plan.h"

namespace quarn {

// Throws, with a text that begins with how much is needed and names the folder whose disk is
// short, when the file system that `target` (or its nearest existing folder above) lies on has
// less free by the job's free-space query than `needed` gives for its allocation unit. A query
// that fails lets the job go on: the write itself will say.
void require_free_space(const JobContext& job, const std::filesystem::path& target,
                        const std::function<std::uintmax_t(std::uintmax_t unit)>& needed);
// What a planned copy writes, each file and folder in whole allocation units.
void require_free_space(const JobContext& job, const std::filesystem::path& target, const TreePlan& plan);
// One file of `bytes`.
void require_free_space(const JobContext& job, const std::filesystem::path& target, std::uintmax_t bytes);

}  // namespace quarn
