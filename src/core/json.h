#pragma once
// One JSON type for the whole program: key order matters for the settings file and the records.
#include <nlohmann/json.hpp>

namespace quarn {
using Json = nlohmann::ordered_json;
}
