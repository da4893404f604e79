#pragma once
#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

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
// Which file a directory entry is: device and inode on POSIX, volume and file index on Windows.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

// A folder's tree as disk use: every file counted by size as tree_size_bytes does (`total`), of
// which `alone` is what files with no other link hold; a file with more links (a hard link that
// another tree may share) is listed in `linked` by its identity instead.
struct TreeUse {
    std::uintmax_t total = 0;
    std::uintmax_t alone = 0;
    std::vector<std::pair<FileIdentity, std::uintmax_t>> linked;
};

TreeUse tree_use(const std::filesystem::path& folder);

}  // namespace quarn
