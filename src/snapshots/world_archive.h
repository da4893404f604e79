#pragma once
// A world folder as one ZIP archive: the layout the game imports as .mcworld, Deflate made on every core.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "trees/tree_plan.h"

namespace quarn {

// One file or folder below the archived folder: no more than its archive entry needs, so that what an
// archive of many files holds in memory stays small.
struct ArchiveItem {
    std::string name;  // relative path in UTF-8 with "/" between parts; a folder's name ends in "/"
    bool folder = false;
    std::uint64_t size = 0;     // bytes, files only
    std::int64_t modified = 0;  // seconds since the epoch
};

// Every folder and regular file below `source` (the folder itself excluded), each folder before its contents and
// names in byte order within a folder. Links to files count as files; links to folders, devices, pipes and sockets
// are left out. Throws std::runtime_error naming the entry that could not be listed.
std::vector<ArchiveItem> list_archive_items(const std::filesystem::path& source);
// The same from a plan of the folder, which is not listed again.
std::vector<ArchiveItem> archive_items(const TreePlan& plan);

// The most bytes an archive of `items` takes, were none of its data to compress (small random files do not):
// the data stored with Deflate's block headers, and each entry's headers and name.
std::uintmax_t archive_size_bound(const std::vector<ArchiveItem>& items);

struct ArchiveOptions {
    std::size_t threads = 0;  // compressing threads; 0: one per usable processor, at most MAX_COMPRESSING_THREADS
    int level = 6;            // Deflate level
};

// Each compressing thread holds at most a few MiB (a whole file of up to 2 MiB, or a piece of a larger one, and
// its Deflate output), and only a few finished ones wait for the writer: an archive's memory does not grow with
// its files' sizes, and this many threads keep it well under 64 MiB.
inline constexpr std::size_t MAX_COMPRESSING_THREADS = 10;

// Writes every folder and regular file below `source` into a new ZIP file at `archive` (anything of that name
// already there fails it): folders stored, files Deflate-compressed, each with its modification time. Throws
// std::runtime_error whose text starts with the reason and names the entry it concerns; the archive is then left
// as far as it got.
void write_world_archive(const std::filesystem::path& source, const std::filesystem::path& archive,
                         const ArchiveOptions& options = {});
// The same for the items of `source` listed beforehand.
void write_world_archive(const std::filesystem::path& source, const std::vector<ArchiveItem>& items,
                         const std::filesystem::path& archive, const ArchiveOptions& options = {});

}  // namespace quarn
