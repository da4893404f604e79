/*
 * Checks that Windows paths are built from the environment without harming names outside ASCII,
 * and that environment_value returns such values unchanged. Paths are compared as UTF-8 text
 * through utf8_of.
 */
#include "core/locations.h"

#include <gtest/gtest.h>

#include "platform/utf8_path.h"
#include "support/sandbox.h"

namespace quarn {
namespace {

// Windows names: LOCALAPPDATA, else the profile's AppData\Local; the profile is USERPROFILE.
TEST(Locations, FollowLocalAppDataElseTheProfilesAppDataLocal) {
    const std::string profile = "C:\\Users\\J\xC3\xBCrgen \xE4\xB8\x96\xE7\x95\x8C";  // Jürgen 世界
    test::ScopedEnv user_profile("USERPROFILE", profile);
    {
        test::ScopedEnv local("LOCALAPPDATA", "D:\\Local \xC3\xA9t\xC3\xA9");
        Locations l = Locations::from_environment();
        EXPECT_EQ(utf8_of(l.config_dir), "D:\\Local \xC3\xA9t\xC3\xA9\\QUARN_Backup_Tavorin");
        EXPECT_EQ(utf8_of(l.config_file), "D:\\Local \xC3\xA9t\xC3\xA9\\QUARN_Backup_Tavorin\\config.json");
        EXPECT_EQ(utf8_of(l.default_backup_dir), profile + "\\Documents\\World_Backup");
    }
    // An empty LOCALAPPDATA and an absent one must lead to the same fallback under the profile.
    for (std::optional<std::string> missing : {std::optional<std::string>(""), std::optional<std::string>()}) {
        test::ScopedEnv local("LOCALAPPDATA", missing);
        EXPECT_EQ(utf8_of(Locations::from_environment().config_dir),
                  profile + "\\AppData\\Local\\QUARN_Backup_Tavorin");
    }
}

TEST(EnvironmentValue, ReadsUnicodeValuesExactly) {
    // The globe lies beyond U+FFFF, so it takes two UTF-16 units in a Windows string and shows
    // whether surrogate pairs survive the conversion.
    const std::string value = "Z:\\\xF0\x9F\x8C\x8D \xC3\x85ngstr\xC3\xB6m";  // 🌍 Ångström
    test::ScopedEnv variable("QUARN_TEST_VALUE", value);
    EXPECT_EQ(environment_value("QUARN_TEST_VALUE"), value);
    // Far longer than the 260 characters of MAX_PATH, so a reader with a buffer of that size would
    // cut the value or fail.
    test::ScopedEnv long_variable("QUARN_TEST_LONG", std::string(5000, 'x'));
    EXPECT_EQ(environment_value("QUARN_TEST_LONG"), std::string(5000, 'x'));
    // Removes the variable while `variable` is still in scope. An absent variable reads as empty
    // text.
    test::ScopedEnv unset("QUARN_TEST_VALUE", std::nullopt);
    EXPECT_EQ(environment_value("QUARN_TEST_VALUE"), "");
}

}  // namespace
}  // namespace quarn
