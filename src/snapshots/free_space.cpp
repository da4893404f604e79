/*
 * Compares what a job is about to write with the free space on the target's disk and throws when
 * it does not fit. The overloads for a plan and for one file wrap their size as a function of the
 * allocation unit and hand it to the first, which does the check.
 */
#include "snapshots/free_space.h"

#include <stdexcept>
#include <string>

#include "platform/file_ops.h"
#include "platform/utf8_path.h"
#include "snapshots/catalogue.h"

namespace quarn {

namespace fs = std::filesystem;

void require_free_space(const JobContext& job, const fs::path& target,
                        const std::function<std::uintmax_t(std::uintmax_t unit)>& needed) {
    if (!job.free_space) return;
    fs::path existing = target;
    std::error_code error;
    // The target may not exist yet, so the walk goes up to a folder that does; a root is its own
    // parent, which ends it.
    while (!existing.empty() && !fs::exists(existing, error)) {
        fs::path parent = existing.parent_path();
        if (parent == existing) break;
        existing = parent;
    }
    std::uintmax_t wanted = needed(allocation_unit(existing));
    if (wanted == 0) return;
    std::uintmax_t free = 0;
    try {
        free = job.free_space(existing);
    } catch (const fs::filesystem_error&) {
        return;
    }
    if (wanted <= free) return;
    // A status line shows the first 40 characters: the need comes first.
    throw std::runtime_error("Not enough disk space: needs " + size_text(wanted) + ", " + size_text(free) +
                             " free at " + utf8_of(existing));
}

void require_free_space(const JobContext& job, const fs::path& target, const TreePlan& plan) {
    require_free_space(job, target, [&plan](std::uintmax_t unit) { return plan.space_to_write(unit); });
}

void require_free_space(const JobContext& job, const fs::path& target, std::uintmax_t bytes) {
    require_free_space(job, target, [bytes](std::uintmax_t unit) {
        // Rounds up to whole units: 5000 bytes at 4096 give 9095 / 4096 = 2 units, 8192 bytes. A
        // unit of 0 leaves the bytes unrounded and avoids a division by zero.
        return unit == 0 || bytes == 0 ? bytes : (bytes + unit - 1) / unit * unit;
    });
}

}  // namespace quarn
