/*
 * Turns the text of a setting into typed JSON by way of one table. setting_value() finds the key's
 * row, parsed() picks the reader for the row's form, and an empty optional from a reader becomes a
 * SettingValueError worded from the same row. A new key therefore needs only a row, while a new
 * form also needs a case in parsed().
 */
#include "cli/setting_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>

#include "platform/utf8_path.h"

namespace quarn {

namespace {

enum class Form { text, flag, theme, keep_count, folder, seconds, count };

struct Setting {
    const char* key;
    Form form;
    const char* placeholder;  // how the usage line names the value
    const char* description;  // what a refusal says the key takes
};

// In the SETTINGS record's order.
constexpr Setting SETTINGS[] = {
    {"channel_id", Form::text, "TEXT", "any text"},
    {"auto_pilot", Form::flag, "true|false", "true or false"},
    {"theme", Form::theme, "dark|light", "dark or light"},
    {"ignore_launches", Form::flag, "true|false", "true or false"},
    {"smart_storage", Form::keep_count, "1-5", "a whole number from 1 to 5"},
    {"target_world", Form::text, "TEXT", "any text"},
    {"custom_path", Form::folder, "FOLDER", "an existing folder, or \"\" for the default"},
    {"analytics_playtime_sec", Form::seconds, "SECONDS", "a number of seconds, 0 or more"},
    {"analytics_saves", Form::count, "NUMBER", "a whole number, 0 or more"},
};

const Setting* find_setting(const std::string& key) {
    auto found = std::find_if(std::begin(SETTINGS), std::end(SETTINGS),
                              [&](const Setting& setting) { return key == setting.key; });
    // Points into the static table, so it stays valid and is not to be freed; null means an
    // unknown key.
    return found == std::end(SETTINGS) ? nullptr : found;
}

// Digits only: no sign, no blank, no fraction.
std::optional<std::uint64_t> whole_number(const std::string& text) {
    // The empty test is needed because all_of is true for an empty range.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone can still overflow: 18446744073709551616 is one more than 64 bits hold and is
    // refused.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A finite decimal number of 0 or more, in the C locale's spelling ("12.5"), whole ones kept whole.
std::optional<Json> seconds(const std::string& text) {
    // "12" stays an integer and "12.5" becomes a double. Digits too long for 64 bits fall through
    // and are read as a double too.
    if (auto whole = whole_number(text)) return Json(*whole);
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    double value = 0;
    // With the fixed format, reading "1e3" stops at the "e", so the end check refuses it. "inf"
    // and "nan" do parse, which is why isfinite is tested.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0) {
        return std::nullopt;
    }
    return Json(value);
}

std::optional<Json> folder(const std::string& text) {
    // Empty stands for the default folder and skips the directory check, which it could not pass.
    if (text.empty()) return Json("");
    namespace fs = std::filesystem;
    std::error_code error;
    // Stored whole: a relative path would be resolved against whatever folder the program runs in.
    fs::path path = fs::absolute(path_from_utf8(text), error);
    // The error_code overloads report a failed lookup as a refusal rather than an exception.
    if (error || !fs::is_directory(path, error)) return std::nullopt;
    // Normalising works on the text alone, turning "/a/../b" into "/b" without following links.
    return Json(utf8_of(path.lexically_normal()));
}

std::optional<Json> parsed(const Setting& setting, const std::string& text) {
    switch (setting.form) {
        case Form::text: return Json(text);
        case Form::flag:
            if (text == "true" || text == "false") return Json(text == "true");
            return std::nullopt;
        case Form::theme:
            if (text == "dark" || text == "light") return Json(text);
            return std::nullopt;
        case Form::keep_count: {
            auto value = whole_number(text);
            // The bounds are inclusive: 1 and 5 pass, 0 and 6 are refused.
            if (value && *value >= 1 && *value <= 5) return Json(*value);
            return std::nullopt;
        }
        case Form::folder: return folder(text);
        case Form::seconds: return seconds(text);
        case Form::count: {
            auto value = whole_number(text);
            // Keeps the count within a signed 64-bit integer: 9223372036854775807 passes, one more
            // is refused.
            if (value && *value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return Json(*value);
            }
            return std::nullopt;
        }
    }
    // Every listed form returns above, so only a value outside the enum gets here.
    return std::nullopt;
}

}  // namespace

std::vector<std::string> setting_keys() {
    std::vector<std::string> keys;
    for (const Setting& setting : SETTINGS) keys.push_back(setting.key);
    return keys;
}

std::string setting_form(const std::string& key) {
    const Setting* setting = find_setting(key);
    // An unknown key still gets a usable usage line, without throwing.
    return setting ? setting->placeholder : "VALUE";
}

Json setting_value(const std::string& key, const std::string& text) {
    const Setting* setting = find_setting(key);
    if (!setting) {
        std::string known;
        // The separator goes before each key but the first, while `known` is still empty.
        for (const Setting& each : SETTINGS) known += std::string(known.empty() ? "" : ", ") + each.key;
        throw SettingValueError{
            "unknown setting '" + key + "' (the settings are " + known + "; --force stores any key)", "KEY VALUE"};
    }
    auto value = parsed(*setting, text);
    if (!value) {
        throw SettingValueError{key + " takes " + setting->description + ", not '" + text + "'",
                                key + " " + setting->placeholder};
    }
    return *value;
}

}  // namespace quarn
