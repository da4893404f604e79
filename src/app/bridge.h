#pragma once
// Calls of bridge operations by name with a JSON array of arguments, as the page makes them.
#include <string>
#include <vector>

#include "core/json.h"

namespace quarn {

class Api;

struct BridgeResult {
    bool ok = false;
    Json value;         // the result; null for "nothing"
    std::string error;  // the failure text when !ok
};

// The operations the page may call, in declaration order (internal ones are never listed).
const std::vector<std::string>& bridge_operation_names();

// The same operations with the kinds of their arguments, as the page's tests and `quarn call` use it:
// {"kinds": {"text": "a string", ...}, "operations": [{"name": ..., "arguments": ["text", ...],
// "argument_names": ["world_name", ...], "reads_worlds": bool}]}. A kind's text is the one a
// refused call names; "reads_worlds" marks the operations that need a scan before them.
Json bridge_operation_table();

// Runs one operation. Unknown or internal names, a wrong number of arguments, a wrong JSON type
// and any failure inside the operation give a failed call; nothing escapes.
BridgeResult call_bridge_operation(Api& api, const std::string& name, const Json& arguments);

}  // namespace quarn
