/*
 * Measures a tree in two separate ways. The use count goes through a full plan and splits file
 * sizes by whether a file has further links. The mark hashes only folder state and sub-folder
 * names, recursively.
 */
#include "trees/tree_size.h"

#include <algorithm>

#include "trees/tree_plan.h"

namespace quarn {

namespace {

// FNV-1a, 64 bits: stable from one run and build to the next.
class Digest {
public:
    void add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) value_ = (value_ ^ bytes[i]) * 1099511628211ULL;
    }
    void add(std::uint64_t number) { add(&number, sizeof number); }
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 14695981039346656037ULL;
};

void mark_folder(const FolderHandle& folder, Digest& digest) {
    FolderState state = folder.state();
    digest.add(state.identity.device);
    digest.add(state.identity.file);
    digest.add(static_cast<std::uint64_t>(state.modified));
    digest.add(static_cast<std::uint64_t>(state.changed));
    std::vector<NativePath> names = folder.folder_names();
    // The digest depends on order, so names are sorted to keep the listing's order out of it.
    std::sort(names.begin(), names.end());
    for (const NativePath& name : names) {
        digest.add(name.data(), name.size() * sizeof(NativePath::value_type));
        // Makes the digest depend on where the name ends, too.
        digest.add(name.size());
        // The handle lives until the call returns, so one stays open per level of depth.
        mark_folder(folder.below(name), digest);
    }
}

}  // namespace

TreeUse tree_use(const std::filesystem::path& folder) {
    TreeUse use;
    TreePlan plan = plan_tree(folder);
    for (const PlannedFolder& planned : plan.folders) {
        for (const PlannedEntry& entry : planned.entries) {
            NativePath path = joined(planned.source, entry.name);
            if (entry.unreadable) {
                // Unlike an unlisted folder, which has no entries here and adds nothing, an
                // unreadable entry ends the count.
                throw std::filesystem::filesystem_error("cannot read the size of", shown_form(path), entry.unreadable);
            }
            if (entry.facts.kind != EntryKind::file) continue;
            use.total += entry.facts.size;
            // Only this copy is refreshed below; sizes still come from the plan, so `total` equals
            // `alone` plus the sizes in `linked`.
            EntryFacts facts = entry.facts;
            // Where the listing does not tell the links, the file does.
            if (facts.links == 0) {
                try {
                    if (auto own = entry_facts(path, false)) facts = *own;
                } catch (const std::filesystem::filesystem_error&) {
                    // Counted as a file of its own.
                }
            }
            if (facts.links > 1) {
                // Two names of one file inside this tree give two items with the same identity,
                // and `total` counts both.
                use.linked.push_back({facts.identity, entry.facts.size});
            } else {
                use.alone += entry.facts.size;
            }
        }
    }
    return use;
}

std::uint64_t tree_mark(const std::filesystem::path& folder) {
    Digest digest;
    mark_folder(FolderHandle(native_form(folder)), digest);
    return digest.value();
}

}  // namespace quarn
