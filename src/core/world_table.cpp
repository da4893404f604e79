/*
 * Keeps name and path pairs in a vector searched from the front, which preserves insertion order
 * at the cost of a linear scan per lookup. store searches before it appends, so a name occurs once
 * at most.
 */
#include "core/world_table.h"

#include <algorithm>

namespace quarn {

void WorldTable::store(const std::string& name, const std::string& path) {
    auto existing = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == name; });
    if (existing != entries_.end()) {
        existing->second = path;
    } else {
        entries_.emplace_back(name, path);
    }
}

bool WorldTable::contains(const std::string& name) const { return find(name).has_value(); }

std::optional<std::string> WorldTable::find(const std::string& name) const {
    for (const auto& [key, path] : entries_) {
        // The path is returned as a copy, so a later store does not change it.
        if (key == name) return path;
    }
    return std::nullopt;
}

std::vector<std::string> WorldTable::names() const {
    std::vector<std::string> result;
    result.reserve(entries_.size());
    for (const auto& entry : entries_) result.push_back(entry.first);
    return result;
}

}  // namespace quarn
