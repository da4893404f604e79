#pragma once
// One JSON type for the whole program: key order matters for the settings file and the records.
// Every JSON text the program reads goes through parse_json, so none can nest deep enough to
// exhaust the stack of whatever copies, compares, writes or destroys the value afterwards.
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quarn {

using Json = nlohmann::ordered_json;

// Objects and lists nested deeper than this are refused: no record, argument or answer the
// program reads needs more, and every walk over a value recurses once per level.
inline constexpr int MAX_JSON_DEPTH = 64;

// A text that parse_json refuses; what() says why ("nested deeper than 64 levels", the parser's
// own words for a syntax error).
class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The JsonError of a text nested deeper than MAX_JSON_DEPTH.
class JsonTooDeep : public JsonError {
public:
    JsonTooDeep();
};

// The one value that `text` holds (blanks around it allowed, a leading UTF-8 byte-order mark
// skipped). Throws JsonError for anything else: invalid JSON, a zero byte, something after the
// value, or nesting deeper than MAX_JSON_DEPTH, which is refused while it is read, before such a
// value is ever built.
Json parse_json(std::string_view text);

}  // namespace quarn
