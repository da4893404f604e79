#pragma once
// Tells whether two paths name the same file or folder on disk (not an equal copy of it).
#include <cstdint>
#include <filesystem>
#include <utility>

namespace quarn::test {

// The file system's own identity of the entry (device and inode, or volume and file index); throws when it cannot be
// read.
std::pair<std::uint64_t, std::uint64_t> file_identity(const std::filesystem::path& path);

}  // namespace quarn::test
