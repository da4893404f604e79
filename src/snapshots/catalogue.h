#pragma once
// The snapshot folders of a backup root: the catalogue the page lists, and renaming one of them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/job_locks.h"
#include "core/json.h"

namespace quarn {

// One snapshot folder as the page lists it.
struct ArchiveEntry {
    std::string name;
    std::uintmax_t size_bytes = 0;
    std::string date;             // display form, local time
    double timestamp_raw = 0.0;   // seconds since the epoch, the sort key
    bool pinned = false;          // "Keep forever": retention neither counts nor removes it
    bool before_restore = false;  // the live world that a restore replaced

    std::uintmax_t own_bytes = 0;       // what no other snapshot shares (of size_bytes)
    std::string check;                  // why it failed its last world check; empty when it did not
    double checked_at = 0;              // when that check was made, seconds since the epoch; 0: never noted
    std::string level_name;             // the world's own name, from the snapshot's "levelname.txt"; may be empty
    bool name_from_level_name = false;  // its name part is what a backup of that world names it: not renamed

    std::vector<std::string> kept_because;  // why retention keeps it (retention.h's words); empty: undated
    bool pruned_next = false;               // the next backup's retention would remove it

    // {"name", "size" ("12.0 MB"), "date", "timestamp_raw", "pinned", "before_restore", "own_size"
    // ("1.5 MB"), "check", "kept_because", "pruned_next", "checked_at" (null: never noted), "size_bytes",
    // "own_bytes", "level_name", "name_from_level_name"}, in that order.
    Json to_json() const;
};

// The catalogue and what its snapshots take on disk together, each file counted once.
struct Catalogue {
    std::vector<ArchiveEntry> entries;
    std::uintmax_t disk_bytes = 0;
};

// "N.N MB" of a byte count (MB = 1048576 bytes), exactly one decimal.
std::string size_text(std::uintmax_t bytes);

// True for the staging folder of a snapshot still being made, or left half-made by a killed job:
// ".<snapshot name>.partial" (staging.h).
bool is_staging_folder_name(std::string_view name);

// True for a snapshot folder's name: every folder of the backup root but "..._CRASH_RECOVERY" and
// the staging folders.
bool is_snapshot_folder_name(std::string_view name);

// The folders directly in the backup root, in listing order (links are not folders): the
// snapshots as the catalogue lists them, and the staging folders that jobs fill or killed jobs left.
struct RootFolders {
    std::vector<std::string> snapshots;
    std::vector<std::string> staging;
};
// The one reading of the backup root. Throws std::filesystem::filesystem_error when it cannot be listed.
RootFolders read_root_folders(const std::filesystem::path& backup_root);
std::vector<std::string> snapshot_folder_names(const std::filesystem::path& backup_root);

// The catalogue, newest first, ties in listing order, with the facts of the store beside the
// snapshots (none when it cannot be read; `old_marks` as in StorePlace). A missing root gives an
// empty list; a root that cannot be listed throws; a folder that cannot be sized or dated is left
// out. Each folder is walked once, on as many threads as the process may use processors, and its
// sizes are kept in the store (when `locks` is given and nobody holds the pruning lock): while the
// same snapshots are listed and none of their folders changed (tree_mark), the next listing takes
// them from there without a walk.
Catalogue read_catalogue(const std::filesystem::path& backup_root, const std::filesystem::path& old_marks = {},
                         JobLocks* locks = nullptr);
std::vector<ArchiveEntry> list_archives(const std::filesystem::path& backup_root,
                                        const std::filesystem::path& old_marks = {}, JobLocks* locks = nullptr);
Json archives_json(const std::vector<ArchiveEntry>& entries);
// {"size": "N.N MB", "snapshots": count}: the disk use of all snapshots together.
Json disk_use_json(const Catalogue& catalogue);

// True when `old_name` names an entry directly in the backup root (not empty, ".", ".." and
// without a path separator), so that joining it to the root cannot leave the root.
bool is_plain_entry_name(std::string_view name);

// The name that a snapshot's own "levelname.txt" gives its world, read as the scanner reads one
// (stray bytes dropped, white space trimmed); empty when it has none that can be read.
std::string snapshot_level_name(const std::filesystem::path& snapshot);

// The folder name that renaming snapshot `old_name` to `new_name` gives: the safe name of `new_name`,
// cut to fit, and the kept suffix. The one rule for the rename and for showing its name beforehand;
// throws std::runtime_error saying why when `new_name` can name no folder.
std::string renamed_folder_name(std::string_view old_name, std::string_view new_name);

// Renames snapshot folder `old_name` to the safe name of `new_name` (cut to fit, as a backup cuts
// it), keeping its timestamp suffix (kept_suffix). Only a snapshot folder as the catalogue lists it
// is renamed, never a file, a link or a crash-recovery folder. Never replaces an existing entry;
// false on any failure, with nothing changed.
bool rename_snapshot(const std::filesystem::path& backup_root, std::string_view old_name, std::string_view new_name,
                     const std::filesystem::path& old_marks = {});
// The same, for a caller that says why: gives the new folder name, and throws std::runtime_error
// with the reason when nothing was renamed. Its facts in the store (a pin, its check) go with it,
// and whatever the store held of the new name goes; the caller holds the pruning lock.
std::string rename_snapshot_or_throw(const std::filesystem::path& backup_root, std::string_view old_name,
                                     std::string_view new_name, const std::filesystem::path& old_marks = {});

// The snapshot folder `name` of the backup root, checked as the catalogue lists it: a plain name
// (no "/", "\\" nor ".."), no crash-recovery or staging folder, a real folder and no link. Throws
// std::runtime_error "Snapshot not found: NAME" for anything else, with nothing touched.
std::filesystem::path listed_snapshot(const std::filesystem::path& backup_root, std::string_view name);

// How a snapshot was deleted, or that it was not because there is no trash and deleting for good
// was not allowed.
enum class Deleted { to_trash, for_good, kept_no_trash };

// Deletes the listed snapshot `name` (listed_snapshot's checks, which refuse with nothing touched):
// to the desktop's trash where there is one; where there is none, for good only when
// `for_good_allowed`. Its facts in the store go with it. The caller holds the world's job lock and the pruning
// lock. Throws std::runtime_error when it could not be deleted.
Deleted delete_snapshot(const std::filesystem::path& backup_root, std::string_view name, bool for_good_allowed,
                        const std::filesystem::path& old_marks = {});

}  // namespace quarn
