/*
 * Stops a job before it writes when the nearest existing folder at or above its target reports too
 * little room. The size comes from the caller and the free space from the job's own query; a need
 * equal to the free space passes.
 */
#include "snapshots/free_space.h"

#include <stdexcept>
#include <string>

#include "platform/utf8_path.h"
#include "snapshots/catalogue.h"

namespace quarn {

namespace fs = std::filesystem;

void require_free_space(const JobContext& job, const fs::path& target, std::uintmax_t needed) {
    if (!job.free_space || needed == 0) return;
    fs::path existing = target;
    std::error_code error;
    while (!existing.empty() && !fs::exists(existing, error)) {
        fs::path parent = existing.parent_path();
        // A root is its own parent, so without this the climb would never end.
        if (parent == existing) break;
        existing = parent;
    }
    std::uintmax_t free = 0;
    try {
        free = job.free_space(existing);
    } catch (const fs::filesystem_error&) {
        return;
    }
    if (needed <= free) return;
    // A status line shows the first 40 characters: the need comes first.
    throw std::runtime_error("Not enough disk space: needs " + size_text(needed) + ", " + size_text(free) +
                             " free at " + utf8_of(existing));
}

}  // namespace quarn
