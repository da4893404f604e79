/*
 * Loads a file's bytes as stored, line ends included; an empty file gives an empty string, not
 * nullopt.
 */
#include <fstream>
#include <sstream>

#include "core/file_ops.h"

namespace quarn {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(bytes).str();
}

}  // namespace quarn
