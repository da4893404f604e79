/*
 * Finds the world a server plays by reading level-name from its properties and joining it to the
 * worlds folder. The name is checked before it becomes part of a path, and the display name comes
 * from the world's own levelname.txt when that holds text.
 */
#include "server/server_world.h"

#include <sstream>
#include <optional>
#include <stdexcept>

#include "core/text.h"
#include "platform/read_file.h"
#include "platform/utf8_path.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t PROPERTIES_LIMIT = 1 << 20;

}  // namespace

std::string ServerWorld::folder_name() const { return utf8_of(folder.filename()); }

std::string level_name_of(std::string_view properties) {
    std::string level;
    std::istringstream lines{std::string(properties)};
    for (std::string line; std::getline(lines, line);) {
        std::string text = trim_white_space(line);
        if (text.empty() || text.starts_with('#')) continue;
        std::size_t equals = text.find('=');
        if (equals == std::string::npos || trim_white_space(text.substr(0, equals)) != "level-name") continue;
        // The last level-name line wins, and an empty one brings back the default. Only the first
        // "=" splits, so "level-name = a=b" gives "a=b".
        level = trim_white_space(text.substr(equals + 1));
    }
    return level.empty() ? std::string(DEFAULT_LEVEL_NAME) : level;
}

ServerWorld find_server_world(const fs::path& server_folder, const fs::path& world_root) {
    const fs::path file = server_folder / path_from_utf8(SERVER_PROPERTIES);
    std::optional<std::string> properties = read_small_file(file, PROPERTIES_LIMIT);
    if (!properties) throw std::runtime_error("cannot read " + utf8_of(file));
    std::string level = level_name_of(*properties);
    // A separator or ".." could lead out of the worlds folder, "." would mean that folder itself,
    // and a colon can name a drive on Windows.
    if (level == "." || level == ".." || level.find_first_of("/\\:") != std::string::npos)
        throw std::runtime_error("level-name '" + level + "' in " + utf8_of(file) + " is no folder name");
    ServerWorld world;
    world.folder = (world_root.empty() ? server_folder / "worlds" : world_root) / path_from_utf8(level);
    std::string display =
        trim_white_space(read_small_file(world.folder / "levelname.txt", PROPERTIES_LIMIT).value_or(""));
    // A missing, unreadable or blank levelname.txt is no error; the level name stands in.
    world.display_name = display.empty() ? level : display;
    return world;
}

}  // namespace quarn
