#pragma once
// What the program remembers about the snapshots of a backup root: which ones the user pinned
// ("Keep forever") and which hold a world as it was before a restore replaced it. The notes lie
// beside the snapshots in one file of the backup root, so nothing inside a snapshot folder ever
// changes, and they go wherever the backup folder goes. Names are snapshot folder names.
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace quarn {

inline constexpr std::string_view NOTES_FILE_NAME = ".quarn-notes.json";

struct SnapshotNotes {
    std::set<std::string> pinned;
    std::set<std::string> before_restore;  // made of the live world that a restore replaced
};

// The notes as the file holds them; empty when there is none or it cannot be read.
SnapshotNotes read_notes(const std::filesystem::path& backup_root);

// Reads the notes, lets `change` edit them and writes them back in one step (a reader sees the old
// file or the new one). Names of folders that are gone are dropped on the way. The caller holds
// the backup root's pruning lock (JobLocks::hold_pruning), which every writer and the retention
// pass take. Throws std::filesystem::filesystem_error when the file cannot be written.
void change_notes(const std::filesystem::path& backup_root, const std::function<void(SnapshotNotes&)>& change);

// The same notes under the folder's new name after a rename.
void carry_notes(SnapshotNotes& notes, const std::string& old_name, const std::string& new_name);

}  // namespace quarn
