#pragma once
// Retention: which older snapshots of a backup root a backup removes, and why each other one stays.
// One plan serves the prune itself, the list's marks and the page's line about the rule.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "snapshots/snapshot_names.h"
#include "snapshots/snapshot_store.h"

namespace quarn {

// "Before restore" snapshots are kept this many days whatever the rule, so a restore can be undone.
inline constexpr int BEFORE_RESTORE_DAYS = 7;

// What retention keeps: the newest `limit` snapshots of all worlds together, and besides them a
// history of each world: its newest snapshot of each of the last `daily` days, `weekly` weeks
// (Monday to Sunday) and `monthly` months, counted in calendar days of local time, today included.
struct RetentionRule {
    int limit = 5;
    int daily = 0;
    int weekly = 0;
    int monthly = 0;

    bool keeps_history() const { return daily > 0 || weekly > 0 || monthly > 0; }
};

// Why a snapshot stays.
enum class KeptBecause {
    pinned,          // kept forever by the user: never counted
    in_use,          // another job works on it now: not counted this time
    just_made,       // the backup that prunes made it
    newest,          // among the newest `limit`
    world_newest,    // its world's newest
    newest_good,     // its world's newest that passed the check
    before_restore,  // the world a restore replaced, within BEFORE_RESTORE_DAYS
    daily,
    weekly,
    monthly,
};

// The word the list and `quarn` show: "pinned", "in use", "just made", "newest", "world's newest",
// "newest good", "before restore", "daily", "weekly", "monthly".
std::string_view kept_because_word(KeptBecause reason);

// One dated snapshot as retention sees it.
struct RetentionCandidate {
    std::string name;
    LocalDateTime taken;  // from its name
    std::string world;    // world_of
    bool good = true;     // passed the world check, or was never found failing it
    bool pinned = false;
    bool before_restore = false;
    bool in_use = false;
};

// A snapshot's fate in a plan: removed when nothing keeps it.
struct RetentionVerdict {
    std::string name;
    std::vector<KeptBecause> kept_because;  // in the enum's order; empty: removed

    bool removed() const { return kept_because.empty(); }
};

// The plan of one prune at local time `now`: every candidate's verdict, the removed ones first in
// the order they go (failed checks first, each group oldest first), then the kept ones oldest
// first. Pinned and in-use snapshots are not counted. Of the rest, the oldest beyond `limit` go,
// but never `just_made`, nor a world's newest or its newest good one (counted among the limit, so
// a limit below the number of worlds keeps more); of those, the history's picks and the "before
// restore" snapshots of the last BEFORE_RESTORE_DAYS days stay besides.
std::vector<RetentionVerdict> plan_retention(const std::vector<RetentionCandidate>& candidates,
                                             const RetentionRule& rule, const LocalDateTime& now,
                                             const std::string& just_made);

// The world a snapshot belongs to: the world folder the store records for it, or, for a snapshot
// made before the store recorded folders, its name part (as older versions matched it).
std::string world_of(const std::string& folder_name, const SnapshotFacts& facts);
// The same for a world folder (its UTF-8 path, as the store records it).
std::string world_of_folder(const std::string& world_folder);

// The candidates of a backup root's snapshot folders (names as listed): those whose names end in
// "_" and a readable timestamp; nothing else in the root is ever counted nor touched.
std::vector<RetentionCandidate> retention_candidates(const std::vector<std::string>& folder_names,
                                                     const SnapshotStore& store,
                                                     const std::function<bool(const std::string&)>& in_use);

// What the list shows of each dated snapshot: why it stays now, and whether the next backup (of
// `next_world`, a world_of value; empty: one of no listed world) would remove it.
struct RetentionMark {
    std::vector<KeptBecause> kept_because;
    bool pruned_next = false;
};
std::map<std::string, RetentionMark> retention_marks(const std::vector<std::string>& folder_names,
                                                     const SnapshotStore& store, const RetentionRule& rule,
                                                     const LocalDateTime& now, const std::string& next_world);

// The rule in one line, as the page shows it with its control.
std::string retention_summary(const RetentionRule& rule);
// The few words below the control: "of all worlds together", and whether a history is kept.
std::string retention_hint(const RetentionRule& rule);

// Removes the snapshot folders that plan_retention does not keep, with `just_made` the folder the
// backup made, and gives how many it removed. A folder leaves the list by a rename before it is
// removed (drop_tree); one that cannot be renamed is skipped and not counted; the facts of those
// removed leave `store`. Throws when the root cannot be listed.
std::size_t apply_retention(const std::filesystem::path& backup_root, const std::string& just_made,
                            const RetentionRule& rule, const LocalDateTime& now, SnapshotStore& store,
                            const std::function<bool(const std::string& folder_name)>& in_use);

}  // namespace quarn
