#include "core/settings_store.h"

#include <ctime>

#include "platform/file_ops.h"
#include "platform/local_time.h"
#include "platform/read_file.h"
#include "platform/utf8_path.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

constexpr const char* SETTINGS_LOCK_NAME = "config.json.lock";

std::string with_crlf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The file's bytes; nothing when it is missing, unreadable or larger than any settings file.
std::optional<std::string> read_settings_file(const std::filesystem::path& file) {
    std::error_code error;
    // Links are followed, as for any file the user may keep elsewhere.
    std::uintmax_t size = std::filesystem::file_size(file, error);
    if (!error && size > MAX_SETTINGS_FILE_BYTES) return std::nullopt;
    auto bytes = read_whole_file(file);
    if (bytes && bytes->size() > MAX_SETTINGS_FILE_BYTES) return std::nullopt;
    return bytes;
}

}  // namespace

SettingsTooLarge::SettingsTooLarge(std::size_t bytes)
    : std::runtime_error("the settings file would take " + std::to_string(bytes) + " bytes, more than the " +
                         std::to_string(MAX_SETTINGS_FILE_BYTES) + " it may") {}

std::string settings_file_text(const Json& record) {
    // Indentation grows with depth, so a small, deep record can make a huge file: the compact form
    // is measured first, and no indented text is made of a record already too large without it.
    std::size_t compact = record.dump(-1, ' ', true, Json::error_handler_t::replace).size();
    if (compact > MAX_SETTINGS_FILE_BYTES) throw SettingsTooLarge(compact);
    // ensure_ascii escapes every non-ASCII character as lower-case \uXXXX (surrogate pairs beyond
    // the basic plane); strings never hold a raw line feed, so every '\n' is a line end.
    std::string text = with_crlf(record.dump(4, ' ', true, Json::error_handler_t::replace));
    if (text.size() > MAX_SETTINGS_FILE_BYTES) throw SettingsTooLarge(text.size());
    return text;
}

std::optional<Json> parse_settings_text(const std::string& bytes) {
    // The reader skips a leading byte-order mark.
    try {
        Json record = parse_json(bytes);
        if (record.is_object()) return record;
    } catch (const JsonError&) {
        // Not a record: read as the defaults.
    }
    return std::nullopt;
}

std::string kept_aside_name(std::time_t moment) {
    char stamp[32] = "unknown-time";
    if (auto local = to_local_time(moment)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &*local);
    return std::string("config.json.bad-") + stamp;
}

SettingsStore::SettingsStore(Locations locations, Notice tell)
    : locations_(std::move(locations)), tell_(std::move(tell)), settings_lock_(locations_.config_file.parent_path()) {}

Json SettingsStore::load_config() const {
    auto bytes = read_settings_file(locations_.config_file);
    if (!bytes) return default_settings();
    auto record = parse_settings_text(*bytes);
    return record ? *record : default_settings();
}

LockFolder::Hold SettingsStore::lock_settings(std::stop_token stop) {
    std::filesystem::create_directories(locations_.config_dir);
    // A lock that cannot be taken fails the change: unguarded, it could lose another process's.
    LockFolder::Hold hold = settings_lock_.hold(SETTINGS_LOCK_NAME, std::move(stop));
    // No other writer can be half-way now, so any temporary file of theirs is a dead one's.
    try {
        remove_replace_leftovers(locations_.config_file);
    } catch (const std::exception&) {
        // A leftover that stays costs only its room.
    }
    return hold;
}

void SettingsStore::keep_unreadable_aside() {
    const fs::path& file = locations_.config_file;
    std::error_code error;
    // A file, or a link, that is no record; anything else in its place (a folder) makes the write fail.
    fs::file_type type = fs::symlink_status(file, error).type();
    if (type != fs::file_type::regular && type != fs::file_type::symlink) return;
    auto bytes = read_settings_file(file);
    if (bytes && parse_settings_text(*bytes)) return;
    const std::string name = kept_aside_name(std::time(nullptr));
    fs::path kept = file.parent_path() / name;
    // A second one within the same second gets a number of its own.
    for (int n = 2; fs::symlink_status(kept, error).type() != fs::file_type::not_found && n < 100; ++n) {
        kept = file.parent_path() / (name + "-" + std::to_string(n));
    }
    if (!rename_no_replace(file, kept, error)) {
        throw fs::filesystem_error("the settings file cannot be read, nor moved aside", file, kept, error);
    }
    if (tell_) {
        tell_("The settings file could not be read, so it is kept as " + utf8_of(kept) +
              " and new settings are written beside it.");
    }
}

void SettingsStore::write_record(const Json& record, WriteFailure on_failure) {
    try {
        std::string text = settings_file_text(record);
        keep_unreadable_aside();
        atomic_replace_file(locations_.config_file, text);
    } catch (const SettingsTooLarge&) {
        // Nothing was written: the old file stays.
        if (on_failure != WriteFailure::ignored) throw;
    } catch (const std::exception&) {
        // A failed write leaves the old file in place.
        if (on_failure == WriteFailure::thrown) throw;
    }
}

void SettingsStore::change_record(const std::function<void(Json&)>& change, WriteFailure on_failure,
                                  std::stop_token stop) {
    LockFolder::Hold hold = lock_settings(std::move(stop));
    Json record = load_config();
    change(record);
    write_record(record, on_failure);
}

void SettingsStore::save_raw_config(const Json& record, std::stop_token stop) {
    LockFolder::Hold hold = lock_settings(std::move(stop));
    write_record(record, WriteFailure::size_thrown);
}

void SettingsStore::update(const std::function<void(Json&)>& change, std::stop_token stop) {
    change_record(change, WriteFailure::ignored, std::move(stop));
}

void SettingsStore::update_or_throw(const std::function<void(Json&)>& change) {
    change_record(change, WriteFailure::thrown, {});
}

void SettingsStore::save_config(const Json& channel_id, const Json& auto_pilot, const Json& theme,
                                const Json& ignore_launches, const Json& smart_storage, const Json& target_world) {
    const std::pair<const char*, const Json&> values[] = {
        {"channel_id", channel_id},           {"auto_pilot", auto_pilot},       {"theme", theme},
        {"ignore_launches", ignore_launches}, {"smart_storage", smart_storage}, {"target_world", target_world},
    };
    // The same rule as every other writer's: a value the command line refuses is refused here too.
    for (const auto& [key, value] : values) {
        const Setting& setting = *find_setting(key);
        if (!value.is_null() && !setting_takes(setting, value)) {
            throw std::invalid_argument(setting_refusal(setting, value.dump()));
        }
    }
    change_record(
        [&](Json& record) {
            // Only what was given: a change another program made meanwhile stays.
            for (const auto& [key, value] : values) {
                if (!value.is_null()) record[key] = value;
            }
        },
        WriteFailure::size_thrown, {});
}

std::string SettingsStore::get_saved_theme() const {
    auto bytes = read_settings_file(locations_.config_file);
    if (!bytes) return "dark";
    auto record = parse_settings_text(*bytes);
    if (!record) return "dark";
    auto theme = record->find("theme");
    if (theme == record->end()) return "dark";
    // Passed on unchanged: a value that is not text becomes its JSON form, which matches neither
    // "dark" nor "light", just as the raw value would not.
    return theme->is_string() ? theme->get<std::string>() : theme->dump();
}

std::filesystem::path SettingsStore::get_active_backup_dir() const { return resolve_backup_dir().path; }

BackupDir SettingsStore::resolve_backup_dir() const {
    Json record = load_config();
    auto custom = record.find("custom_path");
    if (custom != record.end() && custom->is_string()) {
        std::string text = custom->get<std::string>();
        std::error_code error;
        if (!text.empty()) {
            std::filesystem::path path = path_from_utf8(text);
            if (std::filesystem::exists(path, error)) return BackupDir{path, {}};
            return BackupDir{locations_.default_backup_dir, path};
        }
    }
    return BackupDir{locations_.default_backup_dir, {}};
}

}  // namespace quarn
