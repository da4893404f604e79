#include <gtest/gtest.h>

#include "core/settings_store.h"
#include "platform/utf8_path.h"
#include "support/run_program.h"
#include "support/sandbox.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

class CliBackupTest : public test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        env("LOCALAPPDATA", utf8_of(root() / "Local"));
    }
    // The real `quarn` program in the sandbox's environment, its two streams as one.
    test::ProgramRun quarn(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), QUARN_CLI_PATH);
        return test::run_program(arguments);
    }

    fs::path world_folder() const {
        return root() / "Local" / "Packages" / "Microsoft.MinecraftUWP_8wekyb3d8bbwe" / "LocalState" / "games" /
               "com.mojang" / "minecraftWorlds" / "Xy12=";
    }
    fs::path backup_root() const { return home() / "Documents" / "World_Backup"; }
};

TEST_F(CliBackupTest, BacksUpAFoundWorldAndExitsWithZero) {
    test::write_file(world_folder() / "levelname.txt", "Sky Farm 1.5");
    test::write_file(world_folder() / "db" / "CURRENT", "MANIFEST-000002\n");

    test::ProgramRun run = quarn({"backup", "Sky Farm 1.5"});

    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "Direct Snapshot Engine Active...\nSnapshot Saved & Synced!\n");
    ASSERT_TRUE(fs::is_directory(backup_root()));
    auto entry = fs::directory_iterator(backup_root());
    ASSERT_NE(entry, fs::directory_iterator());
    std::string name = utf8_of(entry->path().filename());
    EXPECT_TRUE(name.starts_with("Sky Farm 15_20")) << name;
    EXPECT_EQ(test::read_file(entry->path() / "db" / "CURRENT"), "MANIFEST-000002\n");
}

TEST_F(CliBackupTest, ASettingsFileNestedTooDeepReadsAsDefaultsWithoutACrash) {
    const std::size_t depth = 50'000;
    test::write_file(locations().config_file, "{\"x\":" + std::string(depth, '[') + std::string(depth, ']') + "}");
    test::write_file(world_folder() / "levelname.txt", "Sky Farm 1.5");

    test::ProgramRun shown = quarn({"--json", "settings"});
    ASSERT_EQ(shown.exit_code, 0) << shown.output.substr(0, 200);
    EXPECT_EQ(Json::parse(shown.output)["result"], default_settings());

    test::ProgramRun run = quarn({"backup", "Sky Farm 1.5"});
    EXPECT_EQ(run.exit_code, 0) << run.output.substr(0, 200);
    EXPECT_EQ(run.output, "Direct Snapshot Engine Active...\nSnapshot Saved & Synced!\n");
    // The count starts again from the defaults, as after any unreadable file.
    Json expected = default_settings();
    expected["analytics_saves"] = 1;
    EXPECT_EQ(SettingsStore(locations()).load_config(), expected);
}

TEST_F(CliBackupTest, AnUnknownWorldExitsWithOne) {
    test::ProgramRun run = quarn({"backup", "No Such World"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, "Error: World not found. Reselect it.\n");
    EXPECT_FALSE(fs::exists(backup_root()));
}

}  // namespace
}  // namespace quarn
