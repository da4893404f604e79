#pragma once
// The settings file: read afresh at every use, rewritten whole at every change.
#include <filesystem>
#include <functional>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>

#include "core/json.h"
#include "core/locations.h"
#include "core/settings_table.h"
#include "core/lock_folder.h"

namespace quarn {

// The largest settings file that is read or written: a record of the nine settings takes a few
// hundred bytes, and anything near this is no settings record.
constexpr std::size_t MAX_SETTINGS_FILE_BYTES = 1024 * 1024;

// A record whose file would be larger than MAX_SETTINGS_FILE_BYTES: it is never written.
class SettingsTooLarge : public std::runtime_error {
public:
    explicit SettingsTooLarge(std::size_t bytes);
};

// The file's bytes for a record: four-blank indentation, CR LF, ASCII only, no final line break.
// Throws SettingsTooLarge rather than make a file larger than MAX_SETTINGS_FILE_BYTES.
std::string settings_file_text(const Json& record);

// The record that file bytes hold; std::nullopt when they are not one JSON object in UTF-8 (a leading byte-order
// mark allowed, as some editors write it; nothing but blanks after it), or nest deeper than MAX_JSON_DEPTH.
std::optional<Json> parse_settings_text(const std::string& bytes);

// Where a settings file that is no settings record goes before a new one is written:
// "config.json.bad-" and the local time, "20270102-001800".
std::string kept_aside_name(std::time_t moment);

// The backup root as the settings choose it, and the chosen folder (custom_path) that the default
// stands in for while that one is missing (an unplugged drive); empty when none is missing.
struct BackupDir {
    std::filesystem::path path;
    std::filesystem::path missing_choice;
};

class SettingsStore {
public:
    // What the store tells the user, once: a settings file it could not read, and where it kept it.
    using Notice = std::function<void(const std::string& line)>;

    explicit SettingsStore(Locations locations, Notice tell = {});

    const Locations& locations() const { return locations_; }

    // A file there that is no settings record (unreadable, invalid, not an object, too large)
    // reads as the defaults. Before any write it is moved aside (kept_aside_name beside it), never
    // overwritten, and `tell` names where it went; when it cannot be moved, nothing is written.
    Json load_config() const;
    // Creating the settings folder may throw, and so does a settings lock that cannot be taken
    // (LockUnavailable); a failed write of the file is ignored. Waits for the settings lock
    // (LockWaitStopped when `stop` asks first). A record too large to write throws
    // SettingsTooLarge (here and in save_config and update_or_throw) and leaves the file as it was.
    void save_raw_config(const Json& record, std::stop_token stop = {});
    // The six page settings, each checked against its setting's rule first: a value it does not
    // take throws std::invalid_argument, naming what it takes, and nothing is written. A null
    // leaves that setting as the file has it.
    void save_config(const Json& channel_id, const Json& auto_pilot, const Json& theme, const Json& ignore_launches,
                     const Json& smart_storage, const Json& target_world);
    // Reads the record, lets `change` edit it and writes it back, all under the settings lock, which
    // holds across processes too. `change` must not use the store itself. A failed write of the
    // file, or a record grown too large to write, is ignored.
    void update(const std::function<void(Json&)>& change, std::stop_token stop = {});
    // The same, but a failed write throws std::filesystem::filesystem_error: for a caller that must say whether the
    // change was stored.
    void update_or_throw(const std::function<void(Json&)>& change);
    std::string get_saved_theme() const;
    std::filesystem::path get_active_backup_dir() const;
    BackupDir resolve_backup_dir() const;

private:
    // What a failed write does: nothing, throw only for a record too large, or throw.
    enum class WriteFailure { ignored, size_thrown, thrown };
    // The settings lock, once the folder is there; leftovers of writers that died are swept then.
    LockFolder::Hold lock_settings(std::stop_token stop);
    void write_record(const Json& record, WriteFailure on_failure);
    // Moves a settings file that is no settings record out of the way; throws when it cannot.
    void keep_unreadable_aside();
    void change_record(const std::function<void(Json&)>& change, WriteFailure on_failure, std::stop_token stop);

    Locations locations_;
    Notice tell_;
    // Guards every read-modify-write of the settings file, so no change is lost between threads
    // or processes; its file sits beside the settings file.
    LockFolder settings_lock_;
};

}  // namespace quarn
