#pragma once
#include <filesystem>

namespace quarn {

// Shows a folder in the file manager with the desktop's default action; false when nothing took
// it (no file manager is installed, or none is set for folders).
bool open_in_file_manager(const std::filesystem::path& folder);

}  // namespace quarn
