#pragma once
// The settings as a command line writes them: each key's form, and a typed VALUE read from text.
#include <string>
#include <vector>

#include "core/json.h"

namespace quarn {

// The keys of the settings table, in its order.
std::vector<std::string> setting_keys();

// Why a value was refused: the reason, and the form the key takes ("NUMBER (1 to 5)").
struct SettingValueError {
    std::string reason;
    std::string form;
};

// The value that `settings set KEY TEXT` stores: text keys take the text as it is, the flags
// true or false, theme dark or light, smart_storage a whole number from 1 to 5, custom_path an
// existing folder (stored as an absolute path; empty for the default), the counters numbers of
// 0 or more, a list a JSON list of texts, each spelt as its item kind is ('["/a", "/b"]' for
// folders). Throws SettingValueError for a wrong value, and for a key outside the table.
Json setting_value(const std::string& key, const std::string& text);

// The form that `settings set` expects for the key, for usage lines ("true|false").
std::string setting_form(const std::string& key);

}  // namespace quarn
