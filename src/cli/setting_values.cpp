#include "cli/setting_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>

#include "core/settings_table.h"
#include "platform/utf8_path.h"

namespace quarn {

namespace {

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

std::optional<Json> spelt(const Setting& setting, const std::string& text);

// A JSON list whose every item, a text, spells a value of the list's item kind.
std::optional<Json> list(const Setting& setting, const std::string& text) {
    Json given;
    try {
        given = parse_json(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!given.is_array()) return std::nullopt;
    const Setting item = list_item(setting);
    Json values = Json::array();
    for (const Json& each : given) {
        if (!each.is_string()) return std::nullopt;
        auto value = spelt(item, each.get<std::string>());
        if (!value) return std::nullopt;
        values.push_back(std::move(*value));
    }
    return values;
}

// The value that the text spells for the setting's kind; nothing when it spells none.
std::optional<Json> spelt(const Setting& setting, const std::string& text) {
    switch (setting.kind) {
        case SettingKind::text:
        case SettingKind::choice: return Json(text);
        case SettingKind::flag:
            if (text == "true" || text == "false") return Json(text == "true");
            return std::nullopt;
        case SettingKind::whole: {
            auto value = whole_number(text);
            if (value && *value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return Json(*value);
            }
            return std::nullopt;
        }
        case SettingKind::folder: return folder(text);
        case SettingKind::number: return seconds(text);
        case SettingKind::list: return list(setting, text);
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> setting_keys() {
    std::vector<std::string> keys;
    for (const Setting& setting : settings_table()) keys.push_back(setting.key);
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
        for (const Setting& each : settings_table()) known += std::string(known.empty() ? "" : ", ") + each.key;
        throw SettingValueError{
            "unknown setting '" + key + "' (the settings are " + known + "; --force stores any key)", "KEY VALUE"};
    }
    // Spelt in the kind's form, then held to the same rule as every other writer's.
    auto value = spelt(*setting, text);
    if (!value || !setting_takes(*setting, *value)) {
        throw SettingValueError{setting_refusal(*setting, "'" + text + "'"), key + " " + setting->placeholder};
    }
    return *value;
}

}  // namespace quarn
