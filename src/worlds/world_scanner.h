#pragma once
// Finds the game's worlds and gives each a display name read from its "levelname.txt".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/world_table.h"
#include "platform/game_install.h"

namespace quarn {

// The world roots to search, in order: each "Users" entry under APPDATA, the Store app's folder
// under LOCALAPPDATA, then the platform's own (platform_world_roots). Read from the environment now.
std::vector<std::filesystem::path> world_roots();

// The display name that a "levelname.txt" holding `bytes` gives the world in folder `folder_name`,
// before duplicates are told apart.
std::string display_name_from_level_name(std::string_view bytes, std::string_view folder_name);

// Scans the roots in order and builds a new world table. Never throws: a root, a world or a
// "Users" folder that fails is left out.
WorldTable scan_world_roots(const std::vector<std::filesystem::path>& roots);

}  // namespace quarn
