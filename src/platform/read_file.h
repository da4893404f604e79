#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace quarn {

// The whole content of a regular file (links followed); std::nullopt when it is missing, is no
// regular file (a folder, a pipe) or cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace quarn
