#include "trees/tree_size.h"

#include "trees/tree_plan.h"

namespace quarn {

TreeUse tree_use(const std::filesystem::path& folder) {
    TreeUse use;
    TreePlan plan = plan_tree(folder);
    for (const PlannedFolder& planned : plan.folders) {
        for (const PlannedEntry& entry : planned.entries) {
            NativePath path = joined(planned.source, entry.name);
            if (entry.unreadable) {
                throw std::filesystem::filesystem_error("cannot read the size of", shown_form(path), entry.unreadable);
            }
            if (entry.facts.kind != EntryKind::file) continue;
            use.total += entry.facts.size;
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
                use.linked.push_back({facts.identity, entry.facts.size});
            } else {
                use.alone += entry.facts.size;
            }
        }
    }
    return use;
}

}  // namespace quarn
