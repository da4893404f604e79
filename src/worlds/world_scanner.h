#pragma once
// Finds the game's worlds and gives each a display name read from its "levelname.txt".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/world_table.h"
#include "platform/game_install.h"

namespace quarn {

// The world roots to search, in order: each "Users" entry under APPDATA, the Store app's folder
// under LOCALAPPDATA, each "Users" entry of the Preview edition under APPDATA, the platform's own
// (platform_world_roots), then the folders the user added. Read from the environment now.
std::vector<std::filesystem::path> world_roots(const std::vector<std::filesystem::path>& added = {});

// The folders the user added, as the settings record lists them: texts, each a folder path.
std::vector<std::filesystem::path> added_world_folders(const Json& record);

// Whether a folder is a world itself (holds a "levelname.txt"), not a root of worlds.
bool holds_world(const std::filesystem::path& folder);

// The display name that a "levelname.txt" holding `bytes` gives the world in folder `folder_name`,
// before duplicates are told apart.
std::string display_name_from_level_name(std::string_view bytes, std::string_view folder_name);

// Scans the roots in order and builds a new world table. A root that is itself a world (a folder
// the user added that holds a "levelname.txt") is that one world. Never throws: a root, a world or
// a "Users" folder that fails is left out.
WorldTable scan_world_roots(const std::vector<std::filesystem::path>& roots);

}  // namespace quarn
