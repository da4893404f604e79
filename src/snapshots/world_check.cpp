#include "snapshots/world_check.h"

#include <algorithm>
#include <cstdint>
#include <vector>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "platform/read_file.h"
#include "platform/utf8_path.h"
#include "formats/level_dat.h"
#include "formats/leveldb_log.h"
#include "formats/leveldb_manifest.h"
#include "formats/leveldb_table.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

// Far beyond any level.dat, CURRENT or manifest of a real world; a larger file is not one of them.
constexpr std::uintmax_t MAX_READ_BYTES = 256ull << 20;

// What makes a world fail the check; its text is the check's reason.
class NotWhole : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The world's database folder, never through a link: a check that followed one would vouch for
// whatever it points at, while a copy of the world holds only the link.
fs::path database_folder(const fs::path& folder) {
    std::error_code error;
    fs::file_type type = fs::symlink_status(folder / "db", error).type();
    if (type == fs::file_type::not_found) throw NotWhole("db is missing");
    if (type == fs::file_type::symlink) throw NotWhole("db is a link, not a folder");
    if (error || type != fs::file_type::directory) throw NotWhole("db is not a folder");
    return folder / "db";
}

std::string read_small_file(const fs::path& folder, const std::string& relative) {
    fs::path path = folder / path_from_utf8(relative);
    std::error_code error;
    fs::file_status status = fs::symlink_status(path, error);
    if (error || status.type() == fs::file_type::not_found) throw NotWhole(relative + " is missing");
    if (status.type() != fs::file_type::regular) throw NotWhole(relative + " is not a plain file");
    std::uintmax_t size = fs::file_size(path, error);
    if (error || size > MAX_READ_BYTES) throw NotWhole(relative + " cannot be read");
    std::optional<std::string> bytes = read_whole_file(path);
    if (!bytes) throw NotWhole(relative + " cannot be read");
    return *bytes;
}

// "MANIFEST-000005\n" names the manifest; anything else is not a CURRENT file.
std::string manifest_name(const std::string& current) {
    std::string name = current;
    if (!name.ends_with('\n')) throw NotWhole("db/CURRENT does not end its line");
    name.pop_back();
    constexpr std::string_view prefix = "MANIFEST-";
    bool digits =
        name.size() > prefix.size() && name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
    if (!name.starts_with(prefix) || !digits) throw NotWhole("db/CURRENT does not name a manifest");
    return name;
}

void check_tables(const fs::path& db, const std::map<std::uint64_t, std::uint64_t>& tables) {
    for (const auto& [number, size] : tables) {
        std::string name = table_file_name(number);
        std::error_code error;
        if (fs::symlink_status(db / name, error).type() != fs::file_type::regular) {
            std::string old_name = table_file_name(number, ".sst");
            if (fs::symlink_status(db / old_name, error).type() == fs::file_type::regular) name = old_name;
        }
        fs::path table = db / name;
        fs::file_status status = fs::symlink_status(table, error);
        if (error || status.type() != fs::file_type::regular) throw NotWhole("db/" + name + " is missing");
        std::uintmax_t found = fs::file_size(table, error);
        if (error) throw NotWhole("db/" + name + " cannot be read");
        if (found != size) {
            throw NotWhole("db/" + name + " is " + std::to_string(found) + " bytes, the manifest says " +
                           std::to_string(size));
        }
    }
}

// What the light check learns of a world's database on its way: the folder, and what its manifest says.
struct Database {
    fs::path folder;
    ManifestState state;
};

// The light check: level.dat, the database folder, CURRENT, the manifest and the tables' sizes.
// Throws NotWhole.
Database check_light(const fs::path& folder) {
    try {
        check_level_dat(read_small_file(folder, "level.dat"));
    } catch (const FormatError& failure) {
        throw NotWhole(failure.what());
    }
    Database database{database_folder(folder), {}};
    std::string manifest = manifest_name(read_small_file(folder, "db/CURRENT"));
    std::string manifest_bytes;
    try {
        manifest_bytes = read_small_file(folder, "db/" + manifest);
    } catch (const NotWhole&) {
        throw NotWhole("db/CURRENT names " + manifest + ", which is missing or unreadable");
    }
    try {
        database.state = read_manifest(read_log_records(manifest_bytes));
    } catch (const FormatError& failure) {
        throw NotWhole("db/" + manifest + ": " + failure.what());
    }
    check_tables(database.folder, database.state.tables);
    return database;
}

// The log files that LevelDB reads when it opens the database: the manifest's log and any newer
// one, and the previous log that older versions name. Older logs are left over, never read.
std::vector<std::string> live_logs(const Database& database) {
    std::vector<std::string> logs;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(database.folder, error)) {
        std::string name = utf8_of(entry.path().filename());
        if (!name.ends_with(".log") || name.size() <= 4) continue;
        std::string digits = name.substr(0, name.size() - 4);
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 19) continue;
        std::uint64_t number = std::stoull(digits);
        if (number >= database.state.log_number || number == database.state.prev_log_number) logs.push_back(name);
    }
    if (error) throw NotWhole("db cannot be listed");
    std::sort(logs.begin(), logs.end());
    return logs;
}

// The name the manifest's table `number` has in the folder: ".ldb", or ".sst" as older versions wrote it.
std::string table_name_in(const fs::path& db, std::uint64_t number) {
    std::string name = table_file_name(number);
    std::error_code error;
    if (fs::symlink_status(db / name, error).type() != fs::file_type::regular) return table_file_name(number, ".sst");
    return name;
}

}  // namespace

WorldCheck check_world_folder(const fs::path& folder) {
    try {
        check_light(folder);
        return {};
    } catch (const NotWhole& failed) {
        return WorldCheck{false, failed.what(), {}};
    }
}

LightCheck check_world_light(const fs::path& folder) {
    LightCheck result;
    try {
        Database database = check_light(folder);
        for (const auto& [number, size] : database.state.tables)
            result.tables.push_back("db/" + table_name_in(database.folder, number));
        for (const std::string& name : live_logs(database)) result.logs.push_back("db/" + name);
    } catch (const NotWhole& failed) {
        result = LightCheck{WorldCheck{false, failed.what(), {}}, {}, {}};
    }
    return result;
}

std::string table_damage(std::string_view bytes) {
    try {
        check_table(bytes);
        return {};
    } catch (const FormatError& failure) {
        return failure.what();
    }
}

LogVerdict log_verdict(std::string_view bytes) {
    try {
        return LogVerdict{{}, walk_log(bytes).torn};
    } catch (const LogDamage& damage) {
        return LogVerdict{std::string(damage.what()) + " at byte " + std::to_string(damage.offset()), false};
    }
}

std::string torn_log_note(const std::string& path) {
    return path + " ends in a record cut short, as a stopped game leaves it; LevelDB reads the log up to it";
}

WorldCheck check_world_fully(const fs::path& folder) {
    LightCheck light = check_world_light(folder);
    if (!light.check.whole) return light.check;
    WorldCheck result;
    auto fail = [](const std::string& path, const std::string& damage) {
        return WorldCheck{false, path + ": " + damage, {}};
    };
    try {
        for (const std::string& table : light.tables) {
            std::string damage = table_damage(read_small_file(folder, table));
            if (!damage.empty()) return fail(table, damage);
        }
        for (const std::string& log : light.logs) {
            LogVerdict verdict = log_verdict(read_small_file(folder, log));
            if (!verdict.damage.empty()) return fail(log, verdict.damage);
            if (verdict.torn) result.notes.push_back(torn_log_note(log));
        }
    } catch (const NotWhole& failed) {
        return WorldCheck{false, failed.what(), {}};
    }
    return result;
}

void require_own_database(const fs::path& world) {
    std::error_code error;
    if (fs::symlink_status(world / "db", error).type() != fs::file_type::symlink) return;
    throw std::runtime_error("db is a link, not a folder: " + utf8_of(world / "db") +
                             ". A snapshot would hold only the link; move the database itself into the world folder.");
}

}  // namespace quarn
