#pragma once
// Retention: which older snapshots of a backup root a backup removes.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "snapshots/snapshot_store.h"

namespace quarn {

// The world a snapshot belongs to: the world folder the store records for it, or, for a snapshot
// made before the store recorded folders, its name part (as older versions matched it).
std::string world_of(const std::string& folder_name, const SnapshotFacts& facts);

// Removes the oldest snapshot folders of the backup root beyond `limit`, the folders of all worlds
// counted together, and gives how many it removed. Only snapshot folders whose names end in "_"
// and a readable timestamp take part, ranked by that timestamp (the moment they were taken);
// anything else in the root is never counted nor touched. Snapshots that failed the world check
// go before any that passed it. Never removed: the folder named `just_made`; the newest snapshot
// of each world (world_of), and its newest that passed the check, so no world loses its last
// snapshot nor its last good one. Pinned folders, and those for which `in_use` says true (another
// job is writing or reading them), are left out altogether. A folder leaves the list by a rename
// before it is removed (drop_tree); one that cannot be renamed is skipped and not counted; the
// facts of those removed leave `store`. Throws when the root cannot be listed.
std::size_t apply_retention(const std::filesystem::path& backup_root, const std::string& just_made, int limit,
                            SnapshotStore& store, const std::function<bool(const std::string& folder_name)>& in_use);

}  // namespace quarn
