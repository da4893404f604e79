#include "platform/game_install.h"

#include "platform/environment.h"

namespace quarn {

// The Linux launcher for the Android build of the game (mcpelauncher) keeps its worlds under the
// XDG data folder, laid out as on Windows.
std::vector<std::filesystem::path> platform_world_roots() {
    std::filesystem::path data_home = environment_value("XDG_DATA_HOME");
    if (!data_home.is_absolute()) {  // unset, empty or relative: the XDG default
        std::string home = environment_value("HOME");
        if (home.empty()) return {};
        data_home = std::filesystem::path(home) / ".local" / "share";
    }
    return {data_home / "mcpelauncher" / "games" / "com.mojang" / "minecraftWorlds"};
}

const std::vector<std::string>& game_image_names() {
    // The Windows build run through Wine, and the client of the Linux launcher (mcpelauncher).
    static const std::vector<std::string> names = {"Minecraft.Windows.exe", "mcpelauncher-client"};
    return names;
}

}  // namespace quarn
