#pragma once
// What the program knows about each snapshot of a backup root, in one file beside the snapshots
// (so it goes wherever the backup folder goes, and nothing inside a snapshot folder ever changes):
// pins, "before restore", the world check's result and the world folder each snapshot was made
// from. Keyed by snapshot folder name; the record carries a version so that later facts (content
// hashes, off-site copies) can join without breaking older readers.
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quarn {

inline constexpr std::string_view STORE_FILE_NAME = ".quarn-snapshots.json";
inline constexpr int STORE_VERSION = 1;

// The files that older versions kept: the notes beside the snapshots, and the check marks of the
// settings folder. Read once, folded into the store at its first write, then removed.
inline constexpr std::string_view OLD_NOTES_FILE_NAME = ".quarn-notes.json";
inline constexpr std::string_view OLD_MARKS_FOLDER_NAME = "snapshot_checks";

// One snapshot's copy on one off-site target: waiting to be sent, or there, whole and checked.
struct OffsiteCopy {
    bool copied = false;      // whole on the target and checked against the snapshot
    std::string checked;      // how it was checked: "hash", or "size" where the target keeps no hash
    int tries = 0;            // failed sends since it was queued
    double next_try = 0;      // when to send it again, in seconds since the epoch; 0: at once
    std::string why_waiting;  // the last failure's reason

    bool operator==(const OffsiteCopy&) const = default;
};

struct SnapshotFacts {
    bool pinned = false;          // "Keep forever": retention neither counts nor removes it
    bool before_restore = false;  // made of the live world that a restore replaced
    std::string check;            // why it failed the world check; empty when it passed or was never checked
    double checked_at = 0;        // when it was last checked, seconds since the epoch; 0: never (or older versions)
    std::string world_folder;     // the world folder it was made from; empty for older snapshots
    std::map<std::string, OffsiteCopy> offsite;  // by off-site target, as the settings name it
    Json more = Json::object();                  // facts of later versions, kept as they were read

    bool operator==(const SnapshotFacts&) const = default;
};

struct SnapshotStore {
    std::map<std::string, SnapshotFacts> snapshots;  // by folder name

    // The facts of `name`; none when the store holds nothing of it.
    SnapshotFacts facts_of(const std::string& name) const;
    // Moves the facts of a renamed snapshot to its new name, replacing what that name had.
    void carry(const std::string& old_name, const std::string& new_name);
    bool operator==(const SnapshotStore&) const = default;
};

// The store cannot be read (malformed, too big, of a newer version): nothing may be removed on
// its word, nor may it be replaced.
class StoreUnreadable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the store and what it came from are.
struct StorePlace {
    std::filesystem::path backup_root;
    std::filesystem::path old_marks;  // the settings folder's "snapshot_checks"; empty: none

    std::filesystem::path file() const;
};

// The store as its file holds it; before the first write, what the older files hold. An empty
// store when there is nothing. Throws StoreUnreadable.
SnapshotStore read_store(const StorePlace& place);

// Reads the store, lets `change` edit it and writes it back whole in one step (a reader sees the
// old file or the new one). Facts of folders that are gone (neither listed nor being made) are
// dropped on the way, and the older files are removed once the store holds what they held. The
// caller holds the backup root's pruning lock (JobLocks::hold_pruning). Throws StoreUnreadable,
// with nothing written, when the store cannot be read; filesystem_error when it cannot be written.
void change_store(const StorePlace& place, const std::function<void(SnapshotStore&)>& change);

}  // namespace quarn
