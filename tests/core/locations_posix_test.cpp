/*
 * Checks which environment variable decides the settings folder: LOCALAPPDATA, then
 * XDG_CONFIG_HOME, then .config under HOME. The variables are set per block, so one case does not
 * leak into the next.
 */
#include "core/locations.h"

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace quarn {
namespace {

TEST(Locations, FollowLocalAppDataElseTheXdgConfigFolder) {
    test::TempDir temp;
    // HOME points into the temporary folder, so the result does not depend on the account running
    // the test. The backup folder follows HOME even when LOCALAPPDATA decides the settings folder.
    test::ScopedEnv home("HOME", (temp.path() / "h").string());
    {
        test::ScopedEnv local("LOCALAPPDATA", "/x/Local");
        test::ScopedEnv xdg("XDG_CONFIG_HOME", "/x/xdg");
        Locations l = Locations::from_environment();
        EXPECT_EQ(l.config_dir, std::filesystem::path("/x/Local/QUARN_Backup_Tavorin"));
        EXPECT_EQ(l.config_file, std::filesystem::path("/x/Local/QUARN_Backup_Tavorin/config.json"));
        EXPECT_EQ(l.default_backup_dir, temp.path() / "h" / "Documents" / "World_Backup");
    }
    {
        // An empty value counts as missing, so the choice passes on to XDG_CONFIG_HOME.
        test::ScopedEnv local("LOCALAPPDATA", "");
        test::ScopedEnv xdg("XDG_CONFIG_HOME", "/x/xdg");
        EXPECT_EQ(Locations::from_environment().config_dir, std::filesystem::path("/x/xdg/QUARN_Backup_Tavorin"));
    }
    {
        test::ScopedEnv local("LOCALAPPDATA", std::nullopt);
        test::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(Locations::from_environment().config_dir, temp.path() / "h" / ".config" / "QUARN_Backup_Tavorin");
    }
}

}  // namespace
}  // namespace quarn
