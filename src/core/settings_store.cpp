#include "core/settings_store.h"

#include "platform/file_ops.h"
#include "platform/read_file.h"
#include "platform/utf8_path.h"

namespace quarn {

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

}  // namespace

Json default_settings() {
    return Json{{"channel_id", ""},        {"auto_pilot", false},         {"theme", "dark"},
                {"ignore_launches", true}, {"smart_storage", 5},          {"target_world", ""},
                {"custom_path", ""},       {"analytics_playtime_sec", 0}, {"analytics_saves", 0}};
}

std::string settings_file_text(const Json& record) {
    // ensure_ascii escapes every non-ASCII character as lower-case \uXXXX (surrogate pairs beyond
    // the basic plane); strings never hold a raw line feed, so every '\n' is a line end.
    return with_crlf(record.dump(4, ' ', true, Json::error_handler_t::replace));
}

std::optional<Json> parse_settings_text(const std::string& bytes) {
    // The JSON reader would skip a byte-order mark; the file format does not allow one.
    if (bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    // The reader takes a zero byte for the end of the text, so bytes after it would pass unseen; valid JSON holds
    // none, not even inside a string.
    if (bytes.find('\0') != std::string::npos) return std::nullopt;
    // Copying and writing a record recurse once per level: a file nested deeper than any record needs is refused
    // while it is read, before such a value is ever built.
    bool too_deep = false;
    auto bounded = [&too_deep](int depth, Json::parse_event_t event, Json&) {
        bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= MAX_SETTINGS_NESTING) too_deep = true;
        return !too_deep;
    };
    Json record = Json::parse(bytes, bounded, false);
    if (too_deep || record.is_discarded() || !record.is_object()) return std::nullopt;
    return record;
}

SettingsStore::SettingsStore(Locations locations)
    : locations_(std::move(locations)), settings_lock_(locations_.config_file.parent_path()) {}

Json SettingsStore::load_config() const {
    auto bytes = read_whole_file(locations_.config_file);
    if (!bytes) return default_settings();
    auto record = parse_settings_text(*bytes);
    return record ? *record : default_settings();
}

LockFolder::Hold SettingsStore::lock_settings(std::stop_token stop) {
    // Creating the folder is the one failure that reaches the caller.
    std::filesystem::create_directories(locations_.config_dir);
    LockFolder::Hold hold = settings_lock_.hold(SETTINGS_LOCK_NAME, std::move(stop));
    // No other writer can be half-way now, so any temporary file of theirs is a dead one's.
    if (hold.across_processes()) {
        try {
            remove_replace_leftovers(locations_.config_file);
        } catch (const std::exception&) {
            // A leftover that stays costs only its room.
        }
    }
    return hold;
}

void SettingsStore::write_record(const Json& record, WriteFailure on_failure) {
    try {
        atomic_replace_file(locations_.config_file, settings_file_text(record));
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
    write_record(record, WriteFailure::ignored);
}

void SettingsStore::update(const std::function<void(Json&)>& change, std::stop_token stop) {
    change_record(change, WriteFailure::ignored, std::move(stop));
}

void SettingsStore::update_or_throw(const std::function<void(Json&)>& change) {
    change_record(change, WriteFailure::thrown, {});
}

void SettingsStore::save_config(const Json& channel_id, const Json& auto_pilot, const Json& theme,
                                const Json& ignore_launches, const Json& smart_storage, const Json& target_world) {
    update([&](Json& record) {
        record["channel_id"] = channel_id;
        record["auto_pilot"] = auto_pilot;
        record["theme"] = theme;
        record["ignore_launches"] = ignore_launches;
        record["smart_storage"] = smart_storage;
        record["target_world"] = target_world;
    });
}

std::string SettingsStore::get_saved_theme() const {
    auto bytes = read_whole_file(locations_.config_file);
    if (!bytes) return "dark";
    auto record = parse_settings_text(*bytes);
    if (!record) return "dark";
    auto theme = record->find("theme");
    if (theme == record->end()) return "dark";
    // Passed on unchanged: a value that is not text becomes its JSON form, which matches neither
    // "dark" nor "light", just as the raw value would not.
    return theme->is_string() ? theme->get<std::string>() : theme->dump();
}

std::filesystem::path SettingsStore::get_active_backup_dir() const {
    Json record = load_config();
    auto custom = record.find("custom_path");
    if (custom != record.end() && custom->is_string()) {
        std::string text = custom->get<std::string>();
        std::error_code error;
        if (!text.empty()) {
            std::filesystem::path path = path_from_utf8(text);
            if (std::filesystem::exists(path, error)) return path;
        }
    }
    return locations_.default_backup_dir;
}

}  // namespace quarn
