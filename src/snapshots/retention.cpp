#include "snapshots/retention.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "platform/utf8_path.h"
#include "snapshots/catalogue.h"
#include "snapshots/snapshot_names.h"
#include "trees/staging.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

struct Counted {
    std::string name;
    double taken;  // seconds since the epoch, from the name
    std::string world;
    bool good;  // passed the world check, or was never found failing it
};

}  // namespace

std::string world_of(const std::string& folder_name, const SnapshotFacts& facts) {
    return facts.world_folder.empty() ? "name part:" + name_part(folder_name) : "folder:" + facts.world_folder;
}

std::size_t apply_retention(const fs::path& backup_root, const std::string& just_made, int limit, SnapshotStore& store,
                            const std::function<bool(const std::string& folder_name)>& in_use) {
    std::vector<Counted> counted;
    for (const auto& name : snapshot_folder_names(backup_root)) {
        SnapshotFacts facts = store.facts_of(name);
        if (!has_timestamp_suffix(name) || facts.pinned || (name != just_made && in_use(name))) continue;
        auto taken = parse_timestamp_suffix(name);
        if (!taken) continue;
        counted.push_back({name, *taken, world_of(name, facts), facts.check.empty()});
    }
    if (counted.size() <= static_cast<std::size_t>(limit)) return 0;
    // Oldest first; the last of each world in this order is its newest.
    std::stable_sort(counted.begin(), counted.end(),
                     [](const Counted& a, const Counted& b) { return a.taken < b.taken; });
    std::set<std::string> kept{just_made};
    std::map<std::string, std::string> newest, newest_good;  // world to folder name
    for (const auto& one : counted) {
        newest[one.world] = one.name;
        if (one.good) newest_good[one.world] = one.name;
    }
    for (const auto& [world, name] : newest) kept.insert(name);
    for (const auto& [world, name] : newest_good) kept.insert(name);
    // Failed ones first, each group oldest first.
    std::stable_partition(counted.begin(), counted.end(), [](const Counted& one) { return !one.good; });
    std::size_t excess = counted.size() - static_cast<std::size_t>(limit);
    std::size_t removed = 0;
    for (const auto& one : counted) {
        if (excess == 0) break;
        if (kept.contains(one.name)) continue;
        --excess;
        try {
            // Out of the list at once, whole or not at all: a kill mid-way leaves a staging folder.
            drop_tree(backup_root / path_from_utf8(one.name));
            store.snapshots.erase(one.name);
            ++removed;
        } catch (const fs::filesystem_error&) {
            // Still whole under its name; the next pass counts it again.
        }
    }
    return removed;
}

}  // namespace quarn
