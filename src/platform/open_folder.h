#pragma once
#include <filesystem>

namespace quarn {

// Shows a folder in the file manager with the desktop's default action; failures are ignored.
void open_in_file_manager(const std::filesystem::path& folder);

}  // namespace quarn
