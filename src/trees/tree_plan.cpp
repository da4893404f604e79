/*
 * Walks a source tree breadth-first and records what a copy has to do. The plan's folder list
 * doubles as the queue: sub-folders found in one folder are appended and listed on a later turn of
 * the same loop. A parallel list pairs each planned folder with its place in the earlier copy,
 * which decides what can be shared. Listing failures are stored in the plan rather than thrown,
 * and the walk goes on past those below the top.
 */
#include "trees/tree_plan.h"

#include <unordered_map>

namespace quarn {

namespace fs = std::filesystem;

namespace {

using EarlierFiles = std::unordered_map<NativePath, EntryFacts>;

// The entries of the earlier copy's folder; nothing where it cannot be listed (nothing is shared there).
EarlierFiles earlier_entries(const NativePath& folder) {
    EarlierFiles found;
    try {
        for (ListedEntry& entry : list_folder(folder)) {
            // An entry left out here counts as absent from the earlier copy, so its counterpart is
            // written anew.
            if (!entry.unreadable) found.emplace(std::move(entry.name), entry.facts);
        }
    } catch (const fs::filesystem_error&) {
        found.clear();
    }
    return found;
}

// With 4096-byte blocks, 4097 bytes become 8192 and 0 stays 0. `block` must not be zero.
std::uintmax_t whole_blocks(std::uintmax_t bytes, std::uintmax_t block) { return (bytes + block - 1) / block * block; }

}  // namespace

std::uintmax_t TreePlan::space_to_write(std::uintmax_t block) const {
    // Avoids a division by zero; sizes then count to the byte.
    if (block == 0) block = 1;
    std::uintmax_t space = folders.size() * block;
    for (const PlannedFolder& folder : folders) {
        for (const PlannedEntry& entry : folder.entries) {
            if (entry.facts.kind == EntryKind::file && !entry.unreadable && !entry.shared) {
                space += whole_blocks(entry.facts.size, block);
            }
        }
    }
    return space;
}

TreePlan plan_tree(const fs::path& source, const fs::path& shared_from, FileAccess access) {
    TreePlan plan;
    plan.source = source;
    plan.shared_from = shared_from;
    plan.access = access;
    NativePath top = native_form(source);
    try {
        std::optional<EntryFacts> facts = entry_facts(top, true);
        if (!facts) {
            throw fs::filesystem_error("cannot read folder", source,
                                       std::make_error_code(std::errc::no_such_file_or_directory));
        }
        if (facts->kind != EntryKind::folder) {
            throw fs::filesystem_error("cannot copy", source, std::make_error_code(std::errc::not_a_directory));
        }
        plan.folders.push_back({top, facts->stamp, {}, std::nullopt});
    } catch (const fs::filesystem_error& failure) {
        // `folders` is still empty here, so a reader must check `unreadable_top` before taking the
        // first folder.
        plan.unreadable_top = failure;
        return plan;
    }
    // The earlier copy's folder beside each planned folder; empty where it has none.
    std::vector<NativePath> earlier{shared_from.empty() ? NativePath() : native_form(shared_from)};
    // By index, and with the size read again each turn, because the body appends to
    // `plan.folders`, which may move its elements.
    for (std::size_t index = 0; index < plan.folders.size(); ++index) {
        std::vector<ListedEntry> listed;
        try {
            listed = list_folder(plan.folders[index].source);
        } catch (const fs::filesystem_error& failure) {
            plan.folders[index].unlisted = failure;
            continue;
        }
        EarlierFiles earlier_files;
        if (!earlier[index].empty()) earlier_files = earlier_entries(earlier[index]);
        // Gathered aside, since a reference into `plan.folders` would not survive the appends
        // below.
        std::vector<PlannedEntry> entries;
        entries.reserve(listed.size());
        for (ListedEntry& found : listed) {
            PlannedEntry entry{std::move(found.name), found.facts, found.unreadable, false, 0};
            auto counterpart = earlier_files.find(entry.name);
            bool in_earlier = counterpart != earlier_files.end();
            if (entry.unreadable) {
                // Reported by the copy.
            } else if (entry.facts.kind == EntryKind::file) {
                // A shared file counts in `bytes` but not in `bytes_to_write`: 10 shared and 5 new
                // bytes give 15 and 5.
                entry.shared = in_earlier && may_share(entry.facts, counterpart->second, access);
                ++plan.files;
                plan.bytes += entry.facts.size;
                if (!entry.shared) plan.bytes_to_write += entry.facts.size;
            } else if (entry.facts.kind == EntryKind::folder) {
                // Taken before the append, so it is the index the new folder gets: sub-folders a
                // and b of the top get 1 and 2.
                entry.folder = plan.folders.size();
                NativePath below = joined(plan.folders[index].source, entry.name);
                plan.folders.push_back({std::move(below), entry.facts.stamp, {}, std::nullopt});
                // Appended even when empty, to keep both lists in step. An empty path ends sharing
                // for the whole subtree.
                earlier.push_back(in_earlier && counterpart->second.kind == EntryKind::folder
                                      ? joined(earlier[index], entry.name)
                                      : NativePath());
            }
            entries.push_back(std::move(entry));
        }
        plan.folders[index].entries = std::move(entries);
    }
    return plan;
}

}  // namespace quarn
