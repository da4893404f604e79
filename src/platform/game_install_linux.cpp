#include "platform/game_install.h"

#include "platform/environment.h"

namespace quarn {

// The Linux launcher for the Android build of the game (mcpelauncher) keeps its worlds under the
// XDG data folder, laid out as on Windows; its Flatpak keeps them in the app's own data folder.
std::vector<std::filesystem::path> platform_world_roots() {
    const std::filesystem::path below =
        std::filesystem::path("mcpelauncher") / "games" / "com.mojang" / "minecraftWorlds";
    std::vector<std::filesystem::path> roots;
    std::string home = environment_value("HOME");
    std::filesystem::path data_home = environment_value("XDG_DATA_HOME");
    if (!data_home.is_absolute() && !home.empty()) {  // unset, empty or relative: the XDG default
        data_home = std::filesystem::path(home) / ".local" / "share";
    }
    if (data_home.is_absolute()) roots.push_back(data_home / below);
    if (!home.empty())
        roots.push_back(std::filesystem::path(home) / ".var" / "app" / "io.mrarm.mcpelauncher" / "data" / below);
    return roots;
}

const std::vector<std::string>& game_image_names() {
    // The Windows build run through Wine, and the client of the Linux launcher (mcpelauncher).
    static const std::vector<std::string> names = {"Minecraft.Windows.exe", "mcpelauncher-client"};
    return names;
}

}  // namespace quarn
