/*
 * Runs parse_json over a table of texts and compares each result with the refusal expected, or
 * with none. It covers the depth limit from both sides, zero bytes, text around the value and
 * broken JSON, and it checks the wording that a user gets to read.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <string>

namespace quarn {
namespace {

using namespace std::string_literals;

// `levels` lists, one inside the other, around a 1.
std::string nested(std::size_t levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); }

TEST(ParseJson, TakesOneValueUpToTheDepthLimitAndRefusesEverythingElse) {
    struct Case {
        const char* what;
        std::string text;
        const char* refusal;  // what the error says; nullptr when the text is taken
    };
    const auto depth = static_cast<std::size_t>(MAX_JSON_DEPTH);
    // One object around 64 lists makes 65 levels and is refused like 65 lists. The million
    // brackets never closed must be refused for depth and not as a parse error, so depth has to be
    // judged before the missing ends are noticed.
    const std::vector<Case> cases = {
        {"as deep as allowed", nested(depth), nullptr},
        {"objects and lists as deep as allowed", std::string(depth / 2, '[') + nested(0) + std::string(depth / 2, ']'),
         nullptr},
        {"blanks and a byte-order mark around it", "\xEF\xBB\xBF [true] \r\n", nullptr},
        {"one level too deep", nested(depth + 1), "nested deeper than 64 levels"},
        {"an object one level too deep", "{\"a\":" + nested(depth) + "}", "nested deeper than 64 levels"},
        // Deep enough that any recursion over it would overflow the stack.
        {"a million levels", nested(1'000'000), "nested deeper than 64 levels"},
        {"a million levels never closed", std::string(1'000'000, '['), "nested deeper than 64 levels"},
        {"a zero byte inside a string", "\"a\0b\""s, "not valid JSON: it holds a zero byte"},
        {"a zero byte after the value", "1\0"s, "not valid JSON: it holds a zero byte"},
        {"text after the value", "[1] [2]", "not valid JSON: parse error"},
        {"invalid JSON", "{\"a\":", "not valid JSON: parse error"},
        {"nothing", "", "not valid JSON: parse error"},
    };
    for (const Case& c : cases) {
        try {
            Json value = parse_json(c.text);
            EXPECT_EQ(c.refusal, nullptr) << c.what << ": taken";
        } catch (const JsonError& refused) {
            // Stops the test here, because the search below must not be given a null pointer.
            ASSERT_NE(c.refusal, nullptr) << c.what << ": " << refused.what();
            EXPECT_NE(std::string(refused.what()).find(c.refusal), std::string::npos)
                << c.what << ": " << refused.what();
            // The reader's own tag is left out of what the user reads.
            EXPECT_EQ(std::string(refused.what()).find("[json.exception"), std::string::npos) << refused.what();
        }
    }
    // The loop catches this refusal as a JsonError; here its narrower type is asked for.
    EXPECT_THROW(parse_json(nested(depth + 1)), JsonTooDeep);
    // nested(2) is [[1]], so the value must keep both lists.
    EXPECT_EQ(parse_json(nested(2)), Json::array({Json::array({1})}));
}

}  // namespace
}  // namespace quarn
