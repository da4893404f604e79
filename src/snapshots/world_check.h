#pragma once
// Whether a world folder (a live world or a snapshot) is a world the game can load: its level.dat
// reads whole, and its LevelDB database has every table file its manifest lists, at the size
// listed. Reads the manifest and file sizes only, never the tables, and never opens the database.
#include <filesystem>
#include <string>

namespace quarn {

struct WorldCheck {
    bool whole = true;
    std::string reason;  // what is wrong, naming the file; empty when whole
};

WorldCheck check_world_folder(const std::filesystem::path& folder);

}  // namespace quarn
