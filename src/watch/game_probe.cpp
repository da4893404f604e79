/*
 * Answers whether the game runs by comparing walked process names with the platform's list.
 */
#include "watch/game_probe.h"

#include <algorithm>

namespace quarn {

bool is_game_image_name(std::string_view image_name) {
    const auto& names = game_image_names();
    return std::find(names.begin(), names.end(), image_name) != names.end();
}

bool is_game_running(const ProcessWalk& walk) {
    bool found = false;
    walk([&](const std::string& image_name) {
        // A match returns true, ending the walk before a later name overwrites it.
        found = is_game_image_name(image_name);
        return found;
    });
    return found;
}

}  // namespace quarn
