#pragma once
#include <string>

#include "core/json.h"

namespace quarn {

// The catalogue's records as aligned columns under a heading: name, size (right-aligned), date.
std::string snapshot_table(const Json& records);

}  // namespace quarn
