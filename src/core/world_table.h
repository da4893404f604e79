#pragma once
// The world table: display name to world folder path, in the order of the scan. Storing a name
// again replaces its path and keeps its first place.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarn {

class WorldTable {
public:
    using Entry = std::pair<std::string, std::string>;  // display name, world folder path

    void store(const std::string& name, const std::string& path);
    bool contains(const std::string& name) const;
    std::optional<std::string> find(const std::string& name) const;
    std::vector<std::string> names() const;
    const std::vector<Entry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }

private:
    std::vector<Entry> entries_;
};

}  // namespace quarn
