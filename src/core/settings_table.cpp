/*
 * Keeps one static table of settings and answers every question about a setting from it. Lookups
 * by key search the table in order, and a reading from a record falls back to the table's default
 * when the key is absent. A value is checked by its setting's kind, and a list repeats that check
 * on its items through a setting derived from its own. The default record and the JSON description
 * are built by walking the same rows, so a new row of an existing kind needs no further code here.
 */
#include "core/settings_table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace quarn {

namespace {

// Indexed by the numeric value of SettingKind, so the order must match the enum: whole is 3 and
// gives "whole". A kind added there needs its name at the same place here, or later names shift or
// the index runs past the end.
constexpr const char* KIND_NAMES[] = {"text", "flag", "choice", "whole", "number", "folder", "list"};

// The largest count a record holds as a whole number of its own type.
constexpr double LARGEST_COUNT = static_cast<double>(std::numeric_limits<std::int64_t>::max());

}  // namespace

const std::vector<Setting>& settings_table() {
    // Built once, on the first call, and kept until the program ends, so the pointers and
    // references that find_setting and setting_default hand out stay valid. Rows fill the fields
    // of Setting by position: the first braces are the choices, then come the least value and the
    // largest, where empty braces mean no upper limit. A row that stops after its description
    // stays in the default record.
    static const std::vector<Setting> table = {
        {"channel_id", "", SettingKind::text, {}, 0, {}, "TEXT", "any text"},
        {"auto_pilot", false, SettingKind::flag, {}, 0, {}, "true|false", "true or false"},
        {"theme", "dark", SettingKind::choice, {"dark", "light"}, 0, {}, "dark|light", "dark or light"},
        {"ignore_launches", true, SettingKind::flag, {}, 0, {}, "true|false", "true or false"},
        {"smart_storage", 5, SettingKind::whole, {}, 1, 5, "1-5", "a whole number from 1 to 5"},
        {"target_world", "", SettingKind::text, {}, 0, {}, "TEXT", "any text"},
        {"custom_path", "", SettingKind::folder, {}, 0, {}, "FOLDER", "an existing folder, or \"\" for the default"},
        {"analytics_playtime_sec", 0, SettingKind::number, {}, 0, {}, "SECONDS", "a number of seconds, 0 or more"},
        {"analytics_saves", 0, SettingKind::whole, {}, 0, LARGEST_COUNT, "NUMBER", "a whole number, 0 or more"},
        // Later settings: added at the end, written only once set.
        {"world_folders",
         Json::array(),
         SettingKind::list,
         {},
         0,
         {},
         "'[\"FOLDER\", ...]'",
         "a JSON list of existing folders, [] for none",
         false,
         SettingKind::folder},
        // The history kept besides the newest snapshots: 0 keeps none.
        {"keep_daily",
         0,
         SettingKind::whole,
         {},
         0,
         366,
         "0-366",
         "a whole number of days from 0 (none) to 366",
         false},
        {"keep_weekly",
         0,
         SettingKind::whole,
         {},
         0,
         260,
         "0-260",
         "a whole number of weeks from 0 (none) to 260",
         false},
        {"keep_monthly",
         0,
         SettingKind::whole,
         {},
         0,
         120,
         "0-120",
         "a whole number of months from 0 (none) to 120",
         false},
        {"desktop_notifications", true, SettingKind::flag, {}, 0, {}, "true|false", "true or false", false},
        // Where rclone is when it is not on the PATH (the off-site copies' engine).
        {"rclone_path",
         "",
         SettingKind::text,
         {},
         0,
         {},
         "PATH",
         "the path of the rclone program, or \"\" for the one on the PATH",
         false},
        // When `quarn server run` backs up its server by itself: every so many minutes while a
        // player is on (0: never), when the last player leaves, daily at a local time, before it stops.
        {"server_backup_minutes",
         30,
         SettingKind::whole,
         {},
         0,
         1440,
         "0-1440",
         "a whole number of minutes from 0 to 1440",
         false},
        {"server_backup_on_logout", true, SettingKind::flag, {}, 0, {}, "true|false", "true or false", false},
        {"server_backup_daily", "", SettingKind::text, {}, 0, {}, "HH:MM", "a time as HH:MM, or \"\" for none", false},
        {"server_backup_before_stop", true, SettingKind::flag, {}, 0, {}, "true|false", "true or false", false},
        // Whether the installed program registers itself to start, hidden, at log-on.
        {"start_at_log_on", true, SettingKind::flag, {}, 0, {}, "true|false", "true or false", false},
    };
    return table;
}

const Setting* find_setting(std::string_view key) {
    const auto& table = settings_table();
    auto found = std::find_if(table.begin(), table.end(), [&](const Setting& setting) { return setting.key == key; });
    return found == table.end() ? nullptr : &*found;
}

Json default_settings() {
    Json record = Json::object();
    for (const Setting& setting : settings_table()) {
        // A later setting such as keep_daily is skipped, so a new record lacks it and setting_in
        // supplies its default, 0.
        if (setting.in_default_record) record[setting.key] = setting.default_value;
    }
    return record;
}

const Json& setting_default(std::string_view key) {
    const Setting* setting = find_setting(key);
    // The result is a reference, so an unknown key has nothing to return and must throw.
    if (!setting) throw std::invalid_argument("no setting named '" + std::string(key) + "'");
    return setting->default_value;
}

Json setting_in(const Json& record, std::string_view key) {
    // A record that is not an object counts as one that holds no settings.
    if (record.is_object()) {
        auto stored = record.find(std::string(key));
        // The stored value is returned unchecked: a smart_storage of 9 comes back as 9, and a
        // stored null as null, not as the default.
        if (stored != record.end()) return *stored;
    }
    return setting_default(key);
}

bool setting_flag(const Json& record, std::string_view key) {
    Json value = setting_in(record, key);
    // The text "true" is not a boolean, so it gives the default. The key must name a flag, because
    // the fallback reads that default as a bool.
    return value.is_boolean() ? value.get<bool>() : setting_default(key).get<bool>();
}

Setting list_item(const Setting& list) {
    // The copy keeps the list's key, range and description; only the kind changes.
    Setting item = list;
    // A list of lists is no kind of the table's: its items are taken as text.
    item.kind = list.item == SettingKind::list ? SettingKind::text : list.item;
    return item;
}

bool setting_takes(const Setting& setting, const Json& value) {
    // Both ends are included: with 1 and 5, the values 1 and 5 pass while 0 and 6 fail. NaN and
    // infinities are refused before any comparison.
    auto in_range = [&setting](double number) {
        return std::isfinite(number) && number >= setting.min && (!setting.max || number <= *setting.max);
    };
    switch (setting.kind) {
        case SettingKind::text:
        // Only the type is checked for a folder; whether the folder exists is not looked at here.
        case SettingKind::folder: return value.is_string();
        case SettingKind::flag: return value.is_boolean();
        case SettingKind::choice:
            return value.is_string() && std::find(setting.choices.begin(), setting.choices.end(),
                                                  value.get<std::string>()) != setting.choices.end();
        // The JSON type counts, not just the value: 3 passes for smart_storage, but 3.0 is a
        // floating-point number and is refused.
        case SettingKind::whole: return value.is_number_integer() && in_range(value.get<double>());
        case SettingKind::number: return value.is_number() && in_range(value.get<double>());
        case SettingKind::list:
            // An empty list passes, as there is no item to fail. For world_folders, one number
            // among the texts refuses the whole list. The recursion ends after one level, since
            // list_item never returns a list kind.
            return value.is_array() &&
                   std::all_of(value.begin(), value.end(),
                               [item = list_item(setting)](const Json& each) { return setting_takes(item, each); });
    }
    return false;
}

std::string setting_refusal(const Setting& setting, std::string_view shown) {
    // The description is placed in mid-sentence, so a row's wording must read well after "takes".
    return setting.key + " takes " + setting.description + ", not " + std::string(shown);
}

Json settings_table_json() {
    Json table = Json::array();
    for (const Setting& setting : settings_table()) {
        // Braces holding only pairs that start with a text make a JSON object, not an array.
        Json entry{{"key", setting.key},
                   {"default", setting.default_value},
                   {"kind", KIND_NAMES[static_cast<int>(setting.kind)]},
                   {"description", setting.description}};
        if (setting.kind == SettingKind::choice) entry["choices"] = setting.choices;
        if (setting.kind == SettingKind::whole || setting.kind == SettingKind::number) {
            entry["min"] = setting.min;
            // A missing upper limit is written as null rather than left out:
            // analytics_playtime_sec gets a min of 0 and a max of null.
            entry["max"] = setting.max ? Json(*setting.max) : Json();
        }
        if (setting.kind == SettingKind::list) entry["item"] = KIND_NAMES[static_cast<int>(setting.item)];
        table.push_back(std::move(entry));
    }
    return table;
}

}  // namespace quarn
