#pragma once
// Two trees compared file by file by content hash (CRC-32 and size), as a copy is checked.
#include <filesystem>
#include <optional>
#include <string>

namespace quarn {

// What first differs between the trees, in plain words ("db/000005.ldb differs"); nothing when
// every file of each is in the other with the same size and hash. Links are compared as links.
std::optional<std::string> first_difference(const std::filesystem::path& one, const std::filesystem::path& other);

}  // namespace quarn
