// The game's versions as the program compares them, the year-based numbering included.
#include "core/game_version.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(GameVersion, ReadsRecordsAndTextsAndOrdersYearBasedReleasesAfterEveryOneX) {
    struct Case {
        const char* text;
        const char* shown;  // nullptr: no version
    };
    const Case cases[] = {
        {"1.21.50", "1.21.50"}, {"1.21.50.07", "1.21.50"}, {"1.21", "1.21.0"}, {"26.1", "26.1.0"},
        {"1.26.1", "26.1.0"},   {"1.26.10.4", "26.10.4"},  {"", nullptr},      {"1..2", nullptr},
        {"1.2.", nullptr},      {"v1.2", nullptr},         {"1.-2", nullptr},
    };
    for (const Case& c : cases) {
        auto version = GameVersion::parse(c.text);
        if (!c.shown) {
            EXPECT_FALSE(version.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(version.has_value()) << c.text;
        EXPECT_EQ(version->text(), c.shown) << c.text;
    }
    // Dereferences without a check, so it may be given only texts that parse.
    auto v = [](const char* text) { return *GameVersion::parse(text); };
    EXPECT_LT(v("1.21.50"), v("1.21.60"));
    EXPECT_LT(v("1.21.130"), v("1.26.0")) << "1.26 is the first year-based release";
    EXPECT_EQ(v("1.26.2"), v("26.2"));
    EXPECT_LT(v("1.21.50"), v("26.0"));
    EXPECT_LT(v("26.1"), v("27.0"));
    // Numbers after the third do not count in the comparison: 1, 21, 50, 7, 0 equals 1.21.50. An
    // empty list is no version.
    EXPECT_EQ(*GameVersion::from_numbers({1, 21, 50, 7, 0}), v("1.21.50"));
    EXPECT_FALSE(GameVersion::from_numbers({}).has_value());
}

}  // namespace
}  // namespace quarn
