#pragma once
// The settings: the record's own nine, each key with its default and the values it takes, and the
// later ones, which a record holds only once they are set.
// The store's defaults, `settings set`, save_config, the jobs' readings and the page tests' stand-in
// (through the build's bridge-operations.json) all read this one table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quarn {

// What a setting's values are: any text, true or false, one of a few texts, a whole number or a
// number in a range, a folder's path (text that `settings set` checks for a folder), or a list
// whose every item is of the setting's `item` kind.
enum class SettingKind { text, flag, choice, whole, number, folder, list };

struct Setting {
    std::string key;
    Json default_value;
    SettingKind kind;
    std::vector<std::string> choices;  // the texts a choice takes
    double min = 0;                    // a whole number's or number's least value
    std::optional<double> max;         // and its largest, when it has one
    std::string placeholder;           // how a usage line names the value ("1-5")
    std::string description;           // what a refusal says it takes ("a whole number from 1 to 5")
    // One of the record's own nine, which a new record holds; a later setting is written only
    // once set, and a reader that finds it missing takes its default.
    bool in_default_record = true;
    SettingKind item = SettingKind::text;  // a list's items: text or folder
};

// The flag that turns the installed program's start at log-on on and off.
inline constexpr std::string_view START_AT_LOG_ON_KEY = "start_at_log_on";

// The nine in the order of the default record, then the later settings.
const std::vector<Setting>& settings_table();

// The setting of that key; nullptr for a key the table does not have.
const Setting* find_setting(std::string_view key);

// The nine keys with their defaults, in their order: the record of a missing settings file.
Json default_settings();

// The default of a setting of the table.
const Json& setting_default(std::string_view key);

// The record's value of a setting of the table, or its default when the record has none.
Json setting_in(const Json& record, std::string_view key);

// A flag's value in the record: its default where the record has none, or anything but true or false.
bool setting_flag(const Json& record, std::string_view key);

// The rule for each item of a list setting: the list's own, of its item kind.
Setting list_item(const Setting& list);

// Whether the setting takes `value`: the one rule for every writer that checks.
bool setting_takes(const Setting& setting, const Json& value);

// Why a value was refused: "smart_storage takes a whole number from 1 to 5, not 9", `shown` being
// the value as the caller gave it.
std::string setting_refusal(const Setting& setting, std::string_view shown);

// The table as JSON, for the page tests' stand-in: [{"key", "default", "kind", "description", and
// "choices" for a choice, "min" and "max" for numbers, "item" for a list}].
Json settings_table_json();

}  // namespace quarn
