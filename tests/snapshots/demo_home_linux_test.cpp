// The demo home that scripts/run.sh starts the program on: its worlds are whole worlds, so the
// snapshots a newcomer makes of them pass the world check.
#include <gtest/gtest.h>

#include "core/json.h"
#include "platform/utf8_path.h"
#include "snapshots/world_check.h"
#include "support/run_program.h"
#include "support/sandbox.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// Runs the demo home script and then the program itself as child processes, and judges them by
// their exit codes, their output and the files they leave. SetUp puts the paths they need into the
// environment, so a test calls make_demo_home first and quarn after it. The worlds then lie below
// demo() and the snapshots of them below backup_root(), both inside the sandbox.
class DemoHomeTest : public test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        env("QUARN_DEMO_WORLD", QUARN_DEMO_WORLD_PATH);
        env("LOCALAPPDATA", utf8_of(demo() / "LocalAppData"));
        env("APPDATA", utf8_of(demo() / "AppData"));
    }
    fs::path demo() const { return root() / "demo"; }
    fs::path backup_root() const { return home() / "Documents" / "World_Backup"; }

    test::ProgramRun make_demo_home() {
        return test::run_program({"bash", QUARN_SOURCE_DIR "/scripts/make-demo-home.sh", utf8_of(demo())});
    }
    test::ProgramRun quarn(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), QUARN_CLI_PATH);
        // The tests read the output as data, world names line by line or one JSON text. A status
        // line mixed into it would count as one more name or break the parse.
        return test::run_program(arguments, test::Streams::apart);
    }
};

TEST_F(DemoHomeTest, EveryDemoWorldsSnapshotPassesTheWorldCheck) {
    test::ProgramRun made = make_demo_home();
    ASSERT_EQ(made.exit_code, 0) << made.output;

    test::ProgramRun worlds = quarn({"worlds"});
    ASSERT_EQ(worlds.exit_code, 0) << worlds.errors;
    const std::vector<std::string> names = test::lines_of(worlds.output);
    ASSERT_EQ(names.size(), 3u) << worlds.output;
    for (const std::string& name : names) {
        test::ProgramRun backup = quarn({"backup", name});
        EXPECT_EQ(backup.exit_code, 0) << name << ": " << backup.errors;
        EXPECT_EQ(backup.errors.find("FAILED"), std::string::npos) << backup.errors;
    }

    // Each snapshot on its own, and as the program lists it: no failed check anywhere.
    const std::vector<std::string> snapshots = test::backup_listing(backup_root());
    // Three worlds with one backup each make three snapshots. Without this count, the loop below
    // would pass over a missing one in silence.
    ASSERT_EQ(snapshots.size(), 3u);
    for (const std::string& snapshot : snapshots) {
        WorldCheck check = check_world_folder(backup_root() / path_from_utf8(snapshot));
        EXPECT_TRUE(check.whole) << snapshot << ": " << check.reason;
        EXPECT_TRUE(fs::exists(backup_root() / path_from_utf8(snapshot) / "db" / "LOG")) << "written by LevelDB";
    }
    test::ProgramRun listed = quarn({"--json", "snapshots"});
    ASSERT_EQ(listed.exit_code, 0) << listed.errors;
    const Json records = Json::parse(listed.output).at("result");
    ASSERT_EQ(records.size(), 3u);
    // A record without a check counts the same as one whose check is empty; a text here would be
    // the reason the snapshot failed.
    for (const Json& record : records) EXPECT_EQ(record.value("check", ""), "") << record.dump();
}

TEST_F(DemoHomeTest, ASecondRunKeepsTheWorldsAndMakesAnOlderDemoWorldWhole) {
    ASSERT_EQ(make_demo_home().exit_code, 0);
    const fs::path kept = demo() /
                          "LocalAppData/Packages/Microsoft.MinecraftUWP_8wekyb3d8bbwe/LocalState/games/"
                          "com.mojang/minecraftWorlds/k2XaQ=AAAAA=";
    const fs::path older = demo() /
                           "AppData/Minecraft Bedrock/Users/2535412345678901/games/com.mojang/"
                           "minecraftWorlds/Zz9YyXxWwVv=";
    // Added after the first run, so it survives only if the second run leaves this folder in place
    // instead of building it anew.
    test::write_file(kept / "played.txt", "the player's own");
    // A world from before the demo worlds were whole: noise where the database should be.
    fs::remove_all(older);
    test::write_file(older / "levelname.txt", "Creative Château");
    test::write_file(older / "level.dat", std::string(65536, 'x'));
    test::write_file(older / "db" / "CURRENT", "MANIFEST-000003\n");
    // Fixes the starting point: if this world passed already, the check after the second run would
    // show nothing about the script's work on it.
    ASSERT_FALSE(check_world_folder(older).whole);

    test::ProgramRun again = make_demo_home();
    ASSERT_EQ(again.exit_code, 0) << again.output;
    EXPECT_EQ(test::read_file(kept / "played.txt"), "the player's own");
    WorldCheck check = check_world_folder(older);
    EXPECT_TRUE(check.whole) << check.reason;
    EXPECT_EQ(test::read_file(older / "levelname.txt"), "Creative Château");
}

TEST_F(DemoHomeTest, SaysWhatToBuildWhenTheWorldMakerIsMissing) {
    // Takes the place of the path that SetUp gave, and must be set before the script starts, since
    // a child process gets its environment then.
    env("QUARN_DEMO_WORLD", utf8_of(root() / "no-such-program"));
    test::ProgramRun made = make_demo_home();
    EXPECT_NE(made.exit_code, 0);
    EXPECT_NE(made.output.find("build it first"), std::string::npos) << made.output;
    // The script has to look for the world maker before it creates a folder, or a half-made demo
    // home would stay behind.
    EXPECT_FALSE(fs::exists(demo()));
}

}  // namespace
}  // namespace quarn
