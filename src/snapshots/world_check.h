#pragma once
// Whether a world folder (a live world or a snapshot) is a world the game can load: its level.dat
// reads whole, its db is a folder of its own, its manifest holds what LevelDB needs to open the
// database, and every table file the manifest lists is there at the size listed. Reads the
// manifest and file sizes only, never the tables, never opens the database, and never follows a
// link inside the world.
#include <filesystem>
#include <string>
#include <vector>

namespace quarn {

struct WorldCheck {
    bool whole = true;
    std::string reason;              // what is wrong, naming the file; empty when whole
    std::vector<std::string> notes;  // what is as it should be but worth telling (a log cut short by a crash)
};

WorldCheck check_world_folder(const std::filesystem::path& folder);

// The light check, then every byte of the database that LevelDB reads: every table the manifest
// lists, block by block (each checksum, its compression, its entries), and every record of the
// logs it reads when it opens. A log whose last record was cut short by a stop is whole, with a note.
WorldCheck check_world_fully(const std::filesystem::path& folder);

// Refuses a world whose db is a symbolic link (std::runtime_error naming it): a snapshot would hold
// the link, not the database, and restoring it would bring back no world. What the link points at
// may be another world's live database, so it is not copied in its place either.
void require_own_database(const std::filesystem::path& world);

}  // namespace quarn
