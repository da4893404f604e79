/*
 * Runs the real quarn program in a sandboxed environment and checks what a shell user gets: the
 * exit code, the two output streams, and the snapshots and settings left on disk. Worlds and
 * settings files are laid out before a run, and successive runs of one test share state only
 * through those files. Without --json the status lines go to standard error and the result to
 * standard output; with it, both arrive on standard output as one JSON event per line.
 * SettingsStore is used in the test process only to prepare the settings file or read it back
 * between runs.
 */
#include <gtest/gtest.h>

#include "core/settings_store.h"
#include "platform/utf8_path.h"
#include "support/run_program.h"
#include "support/sandbox.h"
#include "support/status_lines.h"
#include "support/world_files.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// Gives every test an empty world root and backup folder of its own, so exact listings and counts
// can be expected.
class CliBackupTest : public test::SandboxTest {
protected:
    // The base class goes first because root() belongs to its sandbox. LOCALAPPDATA then points
    // below that root, which is how the program comes to find world_folder() instead of a real
    // installation.
    void SetUp() override {
        SandboxTest::SetUp();
        env("LOCALAPPDATA", utf8_of(root() / "Local"));
    }
    // The real `quarn` program in the sandbox's environment, its two streams apart.
    test::ProgramRun quarn(std::vector<std::string> arguments) {
        // The program's path goes in front as the first argument, so tests pass only what a user
        // would type after "quarn". The vector is taken by value, so the caller's list is not
        // touched.
        arguments.insert(arguments.begin(), QUARN_CLI_PATH);
        return test::run_program(arguments, test::Streams::apart);
    }

    // The folder is called Xy12= on purpose: it differs from the world's name, so a backup asked
    // for by name can succeed only if the program looked the name up in a scan.
    fs::path world_folder() const {
        return root() / "Local" / "Packages" / "Microsoft.MinecraftUWP_8wekyb3d8bbwe" / "LocalState" / "games" /
               "com.mojang" / "minecraftWorlds" / "Xy12=";
    }
    // The default destination, used when no custom_path is set or the chosen one is missing.
    // Several tests expect it not to exist at all, as proof that nothing was written there.
    fs::path backup_root() const { return home() / "Documents" / "World_Backup"; }

    // The settings files kept aside because they could not be read.
    std::vector<fs::path> kept_aside() const {
        // Lists the directory afresh at each call, so a test can call it after every run and see
        // whether another file was put aside.
        std::vector<fs::path> kept;
        for (const std::string& name : test::listing(locations().config_dir)) {
            if (name.starts_with("config.json.bad-")) kept.push_back(locations().config_dir / name);
        }
        return kept;
    }
};

TEST_F(CliBackupTest, BacksUpAFoundWorldAndPrintsTheFolderItMade) {
    test::write_world_files(world_folder(), "Sky Farm 1.5");

    test::ProgramRun run = quarn({"backup", "Sky Farm 1.5"});

    EXPECT_EQ(run.exit_code, 0) << run.output << run.errors;
    // The whole of standard error is compared, so one extra warning fails the test. That leaves
    // standard output with the folder name alone, ready for a script to capture.
    EXPECT_EQ(run.errors, "Direct Snapshot Engine Active...\nSnapshot Saved!\n" + test::saved_here_detail() + "\n");
    // An assertion that stops the test, because the next line reads element 0.
    ASSERT_EQ(test::lines_of(run.output).size(), 1u) << run.output;
    const std::string name = test::lines_of(run.output)[0];
    // The dot is dropped from the folder name, so "Sky Farm 1.5" gives "Sky Farm 15"; "_20" is the
    // start of the timestamp's year.
    EXPECT_TRUE(name.starts_with("Sky Farm 15_20")) << name;
    EXPECT_EQ(test::backup_listing(backup_root()), std::vector<std::string>{name});
    EXPECT_EQ(test::read_file(backup_root() / path_from_utf8(name) / "db" / "CURRENT"), "MANIFEST-000004\n");

    // With --json, a result event with the name and the full path, among the page's events.
    test::ProgramRun json = quarn({"--json", "backup", "Sky Farm 1.5"});
    EXPECT_EQ(json.exit_code, 0) << json.output << json.errors;
    std::vector<Json> results;
    for (const std::string& line : test::lines_of(json.output)) {
        Json event = Json::parse(line);
        if (event.contains("result")) results.push_back(event["result"]);
    }
    // Exactly one event may carry a result; the status events on the same stream are skipped by
    // the filter above.
    ASSERT_EQ(results.size(), 1u) << json.output;
    const std::string second = results[0].at("name").get<std::string>();
    // The second backup may follow within the same second, yet it must get a folder of its own and
    // not reuse the first one's name.
    EXPECT_NE(second, name);
    EXPECT_EQ(path_from_utf8(results[0].at("path").get<std::string>()), backup_root() / path_from_utf8(second));
    EXPECT_TRUE(fs::is_directory(backup_root() / path_from_utf8(second)));
    EXPECT_EQ(results[0].at("world"), "Sky Farm 1.5");
    EXPECT_EQ(results[0].at("check"), (Json{{"whole", true}, {"reason", ""}}));
}

// The chosen folder on a drive that is not plugged in: each backup still goes to the default folder,
// exits 0, and says so every time, first below its success line and in its result; once the folder
// is back, the snapshots go there and nothing is said.
TEST_F(CliBackupTest, AChosenFolderThatIsMissingIsSaidAtEveryBackupThatWentToTheDefault) {
    test::write_world_files(world_folder(), "Sky Farm 1.5");
    const fs::path usb = root() / "usb" / "Backups";
    // The folder is set in the settings but not created, which stands for the unplugged drive.
    SettingsStore(locations()).save_raw_config(Json{{"custom_path", utf8_of(usb)}});
    const std::string said = "The chosen backup folder " + utf8_of(usb) + " is missing; this snapshot went to " +
                             utf8_of(backup_root()) + ".";

    // Two runs, because the warning must be repeated and not given only once. The listing grows to
    // 1 and then 2, so both snapshots landed in the default folder.
    for (int backup = 1; backup <= 2; ++backup) {
        test::ProgramRun run = quarn({"backup", "Sky Farm 1.5"});
        EXPECT_EQ(run.exit_code, 0) << run.errors;
        EXPECT_EQ(run.errors, "Direct Snapshot Engine Active...\nSnapshot Saved!\n" + said + " " +
                                  test::saved_here_detail() + "\n");
        EXPECT_EQ(test::backup_listing(backup_root()).size(), static_cast<std::size_t>(backup));
    }
    // The missing folder must not be created by a backup: on an unplugged drive that would put
    // snapshots at a path the user believes is elsewhere.
    EXPECT_FALSE(fs::exists(usb));

    test::ProgramRun json = quarn({"--json", "backup", "Sky Farm 1.5"});
    EXPECT_EQ(json.exit_code, 0) << json.errors;
    std::vector<Json> results;
    for (const std::string& line : test::lines_of(json.output)) {
        Json event = Json::parse(line);
        if (event.contains("result")) results.push_back(event["result"]);
    }
    ASSERT_EQ(results.size(), 1u) << json.output;
    EXPECT_EQ(results[0].at("chosen_folder_missing"), utf8_of(usb));

    fs::create_directories(usb);
    test::ProgramRun back = quarn({"backup", "Sky Farm 1.5"});
    EXPECT_EQ(back.exit_code, 0) << back.errors;
    EXPECT_EQ(back.errors, "Direct Snapshot Engine Active...\nSnapshot Saved!\n" + test::saved_here_detail() + "\n");
    // One snapshot only: the three made while the folder was missing stay in the default folder
    // and are not moved over.
    EXPECT_EQ(test::backup_listing(usb).size(), 1u);
}

TEST_F(CliBackupTest, AWorldThatFailsItsCheckSaysSoBelowTheSuccessLineAndInItsResult) {
    test::write_world_files(world_folder(), "Sky Farm 1.5");
    // Cutting level.dat to 20 bytes makes the check fail while the file still exists and can be
    // copied.
    fs::resize_file(world_folder() / "level.dat", 20);  // as a crash leaves it

    test::ProgramRun run = quarn({"backup", "Sky Farm 1.5"});
    EXPECT_EQ(run.exit_code, 0) << run.errors;  // the best copy there is was made and kept
    std::vector<std::string> lines = test::lines_of(run.errors);
    ASSERT_EQ(lines.size(), 3u) << run.errors;
    EXPECT_EQ(lines[1], "Snapshot Saved!");
    // Only the start and end of the line are fixed here; the reason between them is compared
    // further down with the one in the JSON result.
    EXPECT_TRUE(lines[2].starts_with("The world itself fails its check (level.dat")) << lines[2];
    EXPECT_TRUE(lines[2].ends_with("): this snapshot is kept and marked. " + test::saved_here_detail())) << lines[2];

    test::ProgramRun json = quarn({"--json", "backup", "Sky Farm 1.5"});
    EXPECT_EQ(json.exit_code, 0) << json.errors;
    Json result, detail;
    for (const std::string& line : test::lines_of(json.output)) {
        Json event = Json::parse(line);
        if (event.contains("result")) result = event["result"];
        if (event.contains("detail")) detail = event["detail"];
    }
    ASSERT_TRUE(result.contains("check")) << json.output;
    EXPECT_EQ(result["check"]["whole"], false);
    // The sentence is rebuilt from the result's own reason, so the text shown to the user and the
    // machine-readable field cannot drift apart.
    EXPECT_EQ("The world itself fails its check (" + result["check"]["reason"].get<std::string>() +
                  "): this snapshot is kept and marked. " + test::saved_here_detail(),
              detail);
}

TEST_F(CliBackupTest, ASettingsFileNestedTooDeepReadsAsDefaultsWithoutACrash) {
    const std::size_t depth = 50'000;
    // Well-formed JSON, 50,000 arrays deep: a parser that recurses once per level could run out of
    // stack here instead of reporting an error.
    test::write_file(locations().config_file, "{\"x\":" + std::string(depth, '[') + std::string(depth, ']') + "}");
    test::write_world_files(world_folder(), "Sky Farm 1.5");

    test::ProgramRun shown = quarn({"--json", "settings"});
    // Failure messages are cut to 200 characters, since the output could otherwise repeat the
    // whole huge file.
    ASSERT_EQ(shown.exit_code, 0) << shown.output.substr(0, 200);
    EXPECT_EQ(Json::parse(shown.output)["result"], default_settings());

    test::ProgramRun run = quarn({"backup", "Sky Farm 1.5"});
    EXPECT_EQ(run.exit_code, 0) << run.errors.substr(0, 200);
    const std::vector<fs::path> kept = kept_aside();
    ASSERT_EQ(kept.size(), 1u);
    // The notice comes from the backup, the run that has to write settings, and stands between the
    // start line and the success line.
    EXPECT_EQ(run.errors, "Direct Snapshot Engine Active...\nThe settings file could not be read, so it is kept as " +
                              utf8_of(kept[0]) + " and new settings are written beside it.\nSnapshot Saved!\n" +
                              test::saved_here_detail() + "\n");
    // The five characters {"x": then 50,000 opening and 50,000 closing brackets and the final
    // brace make 100,006 bytes, so the file was kept whole.
    EXPECT_EQ(fs::file_size(kept[0]), 5 + 2 * depth + 1);
    // The count starts again from the defaults, as after any unreadable file.
    Json expected = default_settings();
    expected["analytics_saves"] = 1;
    EXPECT_EQ(SettingsStore(locations()).load_config(), expected);
}

TEST_F(CliBackupTest, ASettingsFileWithAByteOrderMarkIsReadAndKeptWhole) {
    test::write_world_files(world_folder(), "Sky Farm 1.5");
    const fs::path chosen = root() / "My Backups";
    fs::create_directories(chosen);
    // As Notepad saves it.
    const Json record{
        {"custom_path", utf8_of(chosen)}, {"smart_storage", 2}, {"channel_id", "QRN-7F3K-22"}, {"analytics_saves", 41}};
    // The three bytes are the UTF-8 byte order mark, which is not part of JSON and has to be
    // skipped before parsing.
    test::write_file(locations().config_file, "\xEF\xBB\xBF" + record.dump(4));

    test::ProgramRun run = quarn({"backup", "Sky Farm 1.5"});
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.errors, "Direct Snapshot Engine Active...\nSnapshot Saved!\n" + test::saved_here_detail() + "\n");
    EXPECT_EQ(test::backup_listing(chosen).size(), 1u);
    // No default folder means custom_path was really read from the marked file; falling back to
    // defaults would have created it.
    EXPECT_FALSE(fs::exists(backup_root()));
    Json expected = record;
    expected["analytics_saves"] = 42;
    // The full record is compared: the count went from 41 to 42 and the other three keys survived
    // the rewrite.
    EXPECT_EQ(SettingsStore(locations()).load_config(), expected);
    EXPECT_TRUE(kept_aside().empty());
}

TEST_F(CliBackupTest, ASettingsFileThatIsNoRecordIsKeptAsideBeforeANewOneIsWritten) {
    test::write_world_files(world_folder(), "Sky Farm 1.5");
    const std::string by_hand = "{\"smart_storage\": 2, \"analytics_saves\": 41,}";  // a trailing comma
    test::write_file(locations().config_file, by_hand);
    test::ProgramRun run = quarn({"backup", "Sky Farm 1.5"});
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    const std::vector<fs::path> kept = kept_aside();
    ASSERT_EQ(kept.size(), 1u);
    // The kept file matches byte for byte, so the user can still repair the comma and recover the
    // old count of 41.
    EXPECT_EQ(test::read_file(kept[0]), by_hand);
    EXPECT_NE(run.errors.find("kept as " + utf8_of(kept[0])), std::string::npos) << run.errors;
    // The next run reads the new file and has nothing to say.
    test::ProgramRun again = quarn({"backup", "Sky Farm 1.5"});
    EXPECT_EQ(again.errors, "Direct Snapshot Engine Active...\nSnapshot Saved!\n" + test::saved_here_detail() + "\n");
    EXPECT_EQ(kept_aside().size(), 1u);
    // The new file started from the defaults: the first run made the count 1 and the second made
    // it 2.
    EXPECT_EQ(SettingsStore(locations()).load_config().at("analytics_saves"), 2);
}

TEST_F(CliBackupTest, CountersAndLimitsThatAreNoNumbersReadAsTheirDefaultsAndTheBackupSucceeds) {
    test::write_world_files(world_folder(), "Sky Farm 1.5");
    // Values are given as JSON, hence the inner quotes that make each a string; --force gets these
    // wrong types stored.
    ASSERT_EQ(quarn({"settings", "set", "--force", "smart_storage", "\"two\""}).exit_code, 0);
    ASSERT_EQ(quarn({"settings", "set", "--force", "analytics_saves", "\"many\""}).exit_code, 0);
    // Five older snapshots of the world: with the default limit of 5, the oldest goes.
    for (int day = 1; day <= 5; ++day) {
        // The folders carry the cleaned name "Sky Farm 15" and a 2020 date, so they count as this
        // world's snapshots and are older than the new one.
        test::write_file(backup_root() / ("Sky Farm 15_2020_01_0" + std::to_string(day) + "_120000") / "level.dat",
                         "x");
    }
    test::ProgramRun run = quarn({"backup", "Sky Farm 1.5"});
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.errors,
              "Direct Snapshot Engine Active...\n"
              "analytics_saves held \"many\", not a number: the count starts again at 1.\n"
              "smart_storage holds \"two\", not a whole number from 1 to 5: 5 snapshots are kept.\n"
              "Snapshot Saved!\n" +
                  test::saved_here_detail("Removed 1 older snapshot.") + "\n");
    std::vector<std::string> left = test::backup_listing(backup_root());
    EXPECT_EQ(left.size(), 5u);
    // Five old snapshots and the new one make six, one over the limit, so the one from January 1
    // is removed and five remain.
    EXPECT_EQ(std::count(left.begin(), left.end(), "Sky Farm 15_2020_01_01_120000"), 0);
    // The two bad values end differently: the counter is overwritten because a backup must write
    // it, while the limit is only read.
    EXPECT_EQ(SettingsStore(locations()).load_config().at("analytics_saves"), 1);
    EXPECT_EQ(SettingsStore(locations()).load_config().at("smart_storage"), "two");  // as the user stored it
}

TEST_F(CliBackupTest, ACallThatNeedsTheWorldTableScansFirstAsThePageDoesAtLoad) {
    test::write_world_files(world_folder(), "Sky Farm 1.5");
    // Arguments of call are JSON too. Each run is a new process with no worlds known yet, so
    // without a scan first this name would be refused.
    test::ProgramRun run = quarn({"call", "trigger_backup", "\"Sky Farm 1.5\"", "\"\""});
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.errors, "Direct Snapshot Engine Active...\nSnapshot Saved!\n" + test::saved_here_detail() + "\n");
    EXPECT_EQ(run.output, "");  // the operation's own result: nothing
    EXPECT_EQ(test::backup_listing(backup_root()).size(), 1u);
}

TEST_F(CliBackupTest, AnUnknownWorldExitsWithOneAndSaysWhereTheNamesAre) {
    test::ProgramRun run = quarn({"backup", "No Such World"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, "");
    // The backup command words the refusal for a shell user and points to the command that lists
    // the names.
    EXPECT_EQ(run.errors, "quarn: no world named 'No Such World' was found; 'quarn worlds' lists the worlds by name\n");
    // The refusal comes before any folder is made, so a mistyped name leaves no trace on disk.
    EXPECT_FALSE(fs::exists(backup_root()));
    // The page's own words stay the page's: the same call as the page makes it.
    test::ProgramRun call = quarn({"call", "trigger_backup", "\"No Such World\""});
    EXPECT_EQ(call.exit_code, 1);
    EXPECT_EQ(call.errors, "Error: World not found. Reselect it.\n");
}

TEST_F(CliBackupTest, CallingAnOperationThatReadsTheWorldsScansFirst) {
    test::write_world_files(world_folder(), "Sky Farm 1.5");
    test::ProgramRun run = quarn({"--json", "call", "get_world_details"});
    EXPECT_EQ(run.exit_code, 0) << run.output << run.errors;
    Json details;
    for (const std::string& line : test::lines_of(run.output)) {
        Json event = Json::parse(line);
        if (event.contains("result")) details = event["result"];
    }
    // The world's game version is read from its level.dat; no game is installed in the test's home.
    EXPECT_EQ(details.at("worlds"), (Json::array({{{"name", "Sky Farm 1.5"},
                                                   {"folder", utf8_of(world_folder())},
                                                   {"snapshot_name", "Sky Farm 15"},
                                                   {"game_version", "1.21.50"},
                                                   {"newer_than_game", false}}})))
        << run.output;
}

}  // namespace
}  // namespace quarn
