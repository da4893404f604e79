#include "platform/read_file.h"

#include <fstream>
#include <sstream>

namespace quarn {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    // Checked first: a stream opens a folder and then reads it as empty, and a pipe could block.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(bytes).str();
}

}  // namespace quarn
