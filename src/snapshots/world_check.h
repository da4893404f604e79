#pragma once
// Whether a world folder (a live world or a snapshot) is a world the game can load: its level.dat
// reads whole, its db is a folder of its own, its manifest holds what LevelDB needs to open the
// database, and every table file the manifest lists is there at the size listed. Reads the
// manifest and file sizes only, never the tables, never opens the database, and never follows a
// link inside the world.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct WorldCheck {
    bool whole = true;
    std::string reason;              // what is wrong, naming the file; empty when whole
    std::vector<std::string> notes;  // what is as it should be but worth telling (a log cut short by a crash)
};

WorldCheck check_world_folder(const std::filesystem::path& folder);

// The light check, and for a world that passes it the files of its database that LevelDB reads
// when it opens it, as paths inside the world ("db/000005.ldb"): the tables its manifest lists and
// its live logs. For a caller that reads those files itself (the full check of many snapshots).
struct LightCheck {
    WorldCheck check;
    std::vector<std::string> tables;
    std::vector<std::string> logs;
};
LightCheck check_world_light(const std::filesystem::path& folder);

// What the bytes of one table or one live log say, as the full check words it: what is wrong
// ("data block at byte 4096: checksum mismatch"), empty when whole; a log cut short is whole, with
// the note that torn_log_note gives.
std::string table_damage(std::string_view bytes);
struct LogVerdict {
    std::string damage;
    bool torn = false;
};
LogVerdict log_verdict(std::string_view bytes);
std::string torn_log_note(const std::string& path);

// The light check, then every byte of the database that LevelDB reads: every table the manifest
// lists, block by block (each checksum, its compression, its entries), and every record of the
// logs it reads when it opens. A log whose last record was cut short by a stop is whole, with a note.
WorldCheck check_world_fully(const std::filesystem::path& folder);

// Refuses a world whose db is a symbolic link (std::runtime_error naming it): a snapshot would hold
// the link, not the database, and restoring it would bring back no world. What the link points at
// may be another world's live database, so it is not copied in its place either.
void require_own_database(const std::filesystem::path& world);

}  // namespace quarn
