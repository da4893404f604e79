#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace quarn {

// The whole content of a regular file (links followed); std::nullopt when it is missing, is no
// regular file (a folder, a pipe) or cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// The content of a regular file that is no link (nor, on Windows, any other reparse point) and holds
// at most `max_bytes` bytes; std::nullopt for anything else, or when it cannot be read. Never reads
// more than one byte past `max_bytes`.
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace quarn
