#pragma once
// The content hash of every file of a snapshot, recorded when it is made: one small file per
// snapshot in a hidden folder of the backup root (never inside a snapshot folder, which stays as
// it was made, and never in the store, which would grow with every file of every snapshot), named
// by the store's facts of its snapshot so that a rename carries it. A file shared with an earlier
// snapshot takes that snapshot's recorded hash; a copied file is hashed as it is made.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "snapshots/snapshot_store.h"
#include "trees/tree_plan.h"

namespace quarn {

inline constexpr std::string_view HASHES_FOLDER_NAME = ".quarn-hashes";

// One file as it was when the snapshot was made: its hash, and its size and modification time (in
// the listing's units), by which a later backup knows the copy is unchanged since.
struct RecordedFile {
    std::string hash;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    bool operator==(const RecordedFile&) const = default;
};
// By path inside the snapshot, names joined by "/".
using FileHashes = std::map<std::string, RecordedFile>;

// The name of the snapshot's hashes file, as its facts in the store give it; empty when none.
std::string hashes_file_of(const SnapshotFacts& facts);
void set_hashes_file(SnapshotFacts& facts, const std::string& file_name);

// The hashes of a file of HASHES_FOLDER_NAME; nothing when it is missing or cannot be read.
std::optional<FileHashes> read_hashes(const std::filesystem::path& backup_root, const std::string& file_name);
// Writes them whole (a reader sees the old file or the new one). Throws filesystem_error.
void write_hashes(const std::filesystem::path& backup_root, const std::string& file_name, const FileHashes& hashes);
// A name for the hashes of a new snapshot that no file of the folder has.
std::string new_hashes_file_name(const std::filesystem::path& backup_root, const std::string& snapshot_name);
// Removes every hashes file that the store names for no snapshot (theirs were removed). The
// caller holds the pruning lock. Failures are ignored.
void remove_unnamed_hashes(const std::filesystem::path& backup_root, const SnapshotStore& store);

// The path of `file` below the folder `top`, both in native form, as the hashes name it ("db/CURRENT").
std::string path_inside(const NativePath& top, const NativePath& file);
// The path of a planned file inside the tree, as the hashes name it.
std::string path_in_tree(const TreePlan& plan, const std::filesystem::path& file);

// A file is shared with the earlier snapshot only when its bytes are known equal without reading
// the world's file: the plan has it of the same size and time as the earlier copy (may_share), and
// either it is that very file (another name of the same inode) or the earlier copy's hash was
// recorded at that size and time (so the copy is as it was made, not changed through another
// name since). Unshares every other planned file, and counts its bytes as to be written.
void share_only_known_equal(TreePlan& plan, const FileHashes& earlier);

// Reads every file of `snapshot` once and compares it with what was recorded when it was made:
// the first file whose bytes differ, that is missing, or that was not there, named ("db/000005.ldb
// is not as it was made"); empty when every file is as recorded.
std::string first_changed_file(const std::filesystem::path& snapshot, const FileHashes& recorded);

// Collects the hashes of a copy as it is made (CopyOptions::made_file): a shared file takes the
// earlier copy's recorded hash, a copied one is read once, right after it was made.
class HashRecorder {
public:
    HashRecorder(const TreePlan& plan, const FileHashes& earlier);
    // Safe to call from the copy's threads at once.
    void made(const std::filesystem::path& source, const std::filesystem::path& copy, bool shared);
    FileHashes hashes() const;

private:
    const TreePlan& plan_;
    const FileHashes& earlier_;
    std::map<std::string, RecordedFile> planned_;  // size and time of every planned file, by path
    mutable std::mutex mutex_;                     // guards made_
    FileHashes made_;
};

}  // namespace quarn
