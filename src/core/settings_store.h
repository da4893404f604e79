#pragma once
// The settings file: read afresh at every use, rewritten whole at every change.
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "core/json.h"
#include "core/locations.h"
#include "core/lock_folder.h"

namespace quarn {

// The nine keys with their defaults, in their order.
Json default_settings();

// The file's bytes for a record: four-blank indentation, CR LF, ASCII only, no final line break.
std::string settings_file_text(const Json& record);

// Objects and lists nested deeper than this make a settings file unreadable.
constexpr int MAX_SETTINGS_NESTING = 64;

// The record that file bytes hold; std::nullopt when they are not one JSON object in plain UTF-8 (nothing but
// blanks after it), or nest deeper than MAX_SETTINGS_NESTING.
std::optional<Json> parse_settings_text(const std::string& bytes);

class SettingsStore {
public:
    explicit SettingsStore(Locations locations);

    const Locations& locations() const { return locations_; }

    Json load_config() const;
    // Creating the settings folder may throw; a failed write of the file is ignored. Waits for the
    // settings lock (LockWaitStopped when `stop` asks first).
    void save_raw_config(const Json& record, std::stop_token stop = {});
    void save_config(const Json& channel_id, const Json& auto_pilot, const Json& theme, const Json& ignore_launches,
                     const Json& smart_storage, const Json& target_world);
    // Reads the record, lets `change` edit it and writes it back, all under the settings lock, which
    // holds across processes too. `change` must not use the store itself. A failed write of the
    // file is ignored, as for save_raw_config.
    void update(const std::function<void(Json&)>& change, std::stop_token stop = {});
    // The same, but a failed write throws std::filesystem::filesystem_error: for a caller that must say whether the
    // change was stored.
    void update_or_throw(const std::function<void(Json&)>& change);
    std::string get_saved_theme() const;
    std::filesystem::path get_active_backup_dir() const;

private:
    enum class WriteFailure { ignored, thrown };
    // The settings lock, once the folder is there; leftovers of writers that died are swept then.
    LockFolder::Hold lock_settings(std::stop_token stop);
    void write_record(const Json& record, WriteFailure on_failure);
    void change_record(const std::function<void(Json&)>& change, WriteFailure on_failure, std::stop_token stop);

    Locations locations_;
    // Guards every read-modify-write of the settings file, so no change is lost between threads
    // or processes; its file sits beside the settings file.
    LockFolder settings_lock_;
};

}  // namespace quarn
