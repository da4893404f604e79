#pragma once
// What differs between OSes in where the game lives and how its process is named.
#include <filesystem>
#include <string>
#include <vector>

namespace quarn {

// World roots of this OS beyond those under APPDATA and LOCALAPPDATA (read from the environment now).
std::vector<std::filesystem::path> platform_world_roots();

// The image names that are the game on this OS ("Minecraft.Windows.exe" everywhere).
const std::vector<std::string>& game_image_names();

}  // namespace quarn
