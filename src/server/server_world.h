#pragma once
// Which world a dedicated server plays: "worlds/<level-name>" beside its server.properties.
#include <filesystem>
#include <string>
#include <string_view>

namespace quarn {

inline constexpr std::string_view SERVER_PROPERTIES = "server.properties";
// What the server plays when its properties name no level.
inline constexpr std::string_view DEFAULT_LEVEL_NAME = "Bedrock level";

struct ServerWorld {
    std::filesystem::path folder;     // the world's folder
    std::string display_name;         // as its levelname.txt gives it, else its folder's name
    std::string folder_name() const;  // the name the server lists its files under
};

// The value of `level-name` in a server.properties text ("key=value" lines, "#" comments, blanks
// around either side dropped); DEFAULT_LEVEL_NAME when it names none.
std::string level_name_of(std::string_view properties);

// The world of the server in `server_folder` (the folder of its server.properties), or, when
// `world_root` is given, `world_root/<level-name>`. Throws std::runtime_error when the properties
// cannot be read or the level name would leave the worlds folder.
ServerWorld find_server_world(const std::filesystem::path& server_folder, const std::filesystem::path& world_root = {});

}  // namespace quarn
