#include "platform/game_install.h"

namespace quarn {

// On Windows the two game roots are all there is.
std::vector<std::filesystem::path> platform_world_roots() { return {}; }

const std::vector<std::string>& game_image_names() {
    static const std::vector<std::string> names = {"Minecraft.Windows.exe"};
    return names;
}

}  // namespace quarn
