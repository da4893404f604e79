#pragma once
#include <cstdint>
#include <filesystem>

namespace quarn {

// The total size of all files in a folder's tree. A sub-folder that cannot be listed adds
// nothing; a file whose size cannot be read throws std::filesystem::filesystem_error.
// Regular files count by their size; links are not followed below the top folder and add nothing.
std::uintmax_t tree_size_bytes(const std::filesystem::path& folder);

// The size and the number of regular files of a folder's tree, counted as tree_size_bytes counts.
struct TreeTotals {
    std::uintmax_t bytes = 0;
    std::uintmax_t files = 0;
};
TreeTotals tree_totals(const std::filesystem::path& folder);

}  // namespace quarn
