#pragma once
// The one walk a job makes of a tree before it copies or archives it. It lists each folder of the
// tree once (and, for a copy that shares with an earlier copy, each folder of that copy once), and
// gives what the job needs beforehand: the free-space check, the progress totals and the size of
// what it makes. The copy and the archive then work from the plan, never listing again.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/entry_copy.h"
#include "platform/folder_listing.h"

namespace quarn {

struct PlannedEntry {
    NativePath name;
    EntryFacts facts;
    std::error_code unreadable;  // listed, but its facts could not be read
    bool shared = false;         // a file that the copy shares with its earlier copy (may_share)
    std::size_t folder = 0;      // a folder: its index in TreePlan::folders
};

struct PlannedFolder {
    NativePath source;  // in native form
    EntryStamp stamp;
    std::vector<PlannedEntry> entries;
    std::optional<std::filesystem::filesystem_error> unlisted;  // why it could not be listed
};

struct TreePlan {
    std::filesystem::path source;
    std::filesystem::path shared_from;  // empty: nothing is shared
    FileAccess access = FileAccess::as_source;
    // Why the top folder could not be read; nothing else is planned then.
    std::optional<std::filesystem::filesystem_error> unreadable_top;
    std::vector<PlannedFolder> folders;  // the top first, each folder before the folders below it
    // Regular files (links not followed), their bytes, and the bytes of those not shared.
    std::uintmax_t files = 0;
    std::uintmax_t bytes = 0;
    std::uintmax_t bytes_to_write = 0;

    // What the files to write and the folders take on a file system of `block`-byte blocks: each
    // file rounded up to whole blocks, each folder one block.
    std::uintmax_t space_to_write(std::uintmax_t block) const;
};

// Plans a copy of `source` that gives its files `access`, sharing with `shared_from` (an earlier
// copy of the same tree; empty for none) every file that may_share allows. Links are not followed
// below the top folder, which may be one. A folder or entry that cannot be read is noted in the
// plan, for the copy to report; it adds nothing to the totals.
TreePlan plan_tree(const std::filesystem::path& source, const std::filesystem::path& shared_from = {},
                   FileAccess access = FileAccess::as_source);

}  // namespace quarn
