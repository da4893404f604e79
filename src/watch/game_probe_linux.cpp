#include "watch/game_probe.h"

namespace quarn {

const std::vector<std::string>& game_image_names() {
    // The Windows build run through Wine, and the client of the Linux launcher (mcpelauncher).
    static const std::vector<std::string> names = {"Minecraft.Windows.exe", "mcpelauncher-client"};
    return names;
}

}  // namespace quarn
