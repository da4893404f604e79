#pragma once
// The settings file: read afresh at every use, rewritten whole at every change.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/locations.h"

namespace quarn {

// The nine keys with their defaults, in their order.
Json default_settings();

// The file's bytes for a record: four-blank indentation, CR LF, ASCII only, no final line break.
std::string settings_file_text(const Json& record);

// Objects and lists nested deeper than this make a settings file unreadable.
constexpr int max_settings_nesting = 64;

// The record that file bytes hold; std::nullopt when they are not one JSON object in plain UTF-8 (nothing but
// blanks after it), or nest deeper than max_settings_nesting.
std::optional<Json> parse_settings_text(const std::string& bytes);

class SettingsStore {
public:
    explicit SettingsStore(Locations locations);

    const Locations& locations() const { return locations_; }

    Json load_config() const;
    // Creating the settings folder may throw; a failed write of the file is ignored.
    void save_raw_config(const Json& record);
    void save_config(const Json& channel_id, const Json& auto_pilot, const Json& theme, const Json& ignore_launches,
                     const Json& smart_storage, const Json& target_world);
    // Reads the record, lets `change` edit it and writes it back, all under the settings lock. A failed write of
    // the file is ignored, as for save_raw_config.
    void update(const std::function<void(Json&)>& change);
    // The same, but a failed write throws std::filesystem::filesystem_error: for a caller that must say whether the
    // change was stored.
    void update_or_throw(const std::function<void(Json&)>& change);
    std::string get_saved_theme() const;
    std::filesystem::path get_active_backup_dir() const;

private:
    enum class WriteFailure { ignored, thrown };
    void write_record(const Json& record, WriteFailure on_failure);
    void change_record(const std::function<void(Json&)>& change, WriteFailure on_failure);

    Locations locations_;
    // Guards every read-modify-write of the settings file, so no change is lost between threads.
    std::recursive_mutex settings_mutex_;
};

}  // namespace quarn
