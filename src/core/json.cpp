#include "core/json.h"

#include <string>

namespace quarn {

namespace {

// The reader's words without its "[json.exception.parse_error.101] " tag.
std::string without_id(std::string_view what) {
    std::size_t tag_end = what.starts_with('[') ? what.find("] ") : std::string_view::npos;
    return std::string(tag_end == std::string_view::npos ? what : what.substr(tag_end + 2));
}

}  // namespace

Json parse_json(std::string_view text) {
    // The reader takes a zero byte for the end of the text, so bytes after it would pass unseen;
    // valid JSON holds none, not even inside a string.
    if (text.find('\0') != std::string_view::npos) throw JsonError("not valid JSON: it holds a zero byte");
    bool too_deep = false;
    // Depth counts the containers open around the one starting, so the outermost is at 0.
    auto bounded = [&too_deep](int depth, Json::parse_event_t event, Json&) {
        bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= MAX_JSON_DEPTH) too_deep = true;
        // Once refused, nothing more is kept: the value under way is dropped as it is read.
        return !too_deep;
    };
    Json value;
    try {
        value = Json::parse(text, bounded, true);
    } catch (const Json::exception& error) {
        if (!too_deep) throw JsonError("not valid JSON: " + without_id(error.what()));
    }
    if (too_deep) throw JsonTooDeep();
    return value;
}

JsonTooDeep::JsonTooDeep()
    : JsonError("JSON nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels is not accepted") {}

}  // namespace quarn
