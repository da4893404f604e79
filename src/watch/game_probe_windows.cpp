/*
 * Supplies the Windows name list, built on first call and kept.
 */
#include "watch/game_probe.h"

namespace quarn {

const std::vector<std::string>& game_image_names() {
    static const std::vector<std::string> names = {"Minecraft.Windows.exe"};
    return names;
}

}  // namespace quarn
