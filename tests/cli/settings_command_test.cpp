// `quarn settings` as a real process: typed values for the nine keys, refusals that leave the
// file as it was byte for byte, --force, and `settings get`.
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/settings_store.h"
#include "platform/utf8_path.h"
#include "support/run_program.h"
#include "support/sandbox.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// Runs the built program as a child process inside a sandbox and then judges it by three things:
// its exit code, its two output streams, and the settings file it leaves on disk.
class SettingsCommand : public test::SandboxTest {
protected:
    // Takes the arguments by value because the program's path is put in front of them, which
    // leaves a caller's list as it was. The streams are kept apart so that a test can require
    // empty output while the errors hold a usage line.
    test::ProgramRun quarn(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), QUARN_CLI_PATH);
        return test::run_program(arguments, test::Streams::apart);
    }
    fs::path config_file() const { return locations().config_file; }
    // Reads the file from disk at each call, through the same store class the project uses for
    // settings, so it shows what the last finished process wrote.
    Json stored() const { return SettingsStore(locations()).load_config(); }
};

// A refused value must do three things at once: exit with 2, print nothing on standard output, and
// name the accepted form on standard error. The file is compared after each case, so a case that
// wrote anything is named by its own message.
TEST_F(SettingsCommand, AValueOfTheWrongFormIsAUsageErrorAndTheFileKeepsEveryByte) {
    // Written by hand, as no program of ours writes it: any rewrite would show.
    const std::string by_hand = "{\"theme\": \"light\", \"smart_storage\": 2,\n \"mine\": [1, 2]}\n";
    test::write_file(config_file(), by_hand);
    test::write_file(root() / "a file", "not a folder");
    struct Case {
        std::vector<std::string> arguments;
        std::string expected_form;  // what the usage line shows after "quarn settings set "
    };
    // The numbers sit just outside the range, 0 and 6 around 1-5, and " 3" shows that spaces are
    // not trimmed. "True" and "Dark" show that case counts. In the last list of folders the first
    // entry is good and the second is a plain file: one bad entry refuses the whole list.
    const std::vector<Case> cases = {
        {{"smart_storage", "abc"}, "smart_storage 1-5"},
        {{"smart_storage", "0"}, "smart_storage 1-5"},
        {{"smart_storage", "6"}, "smart_storage 1-5"},
        {{"smart_storage", "3.5"}, "smart_storage 1-5"},
        {{"smart_storage", "-1"}, "smart_storage 1-5"},
        {{"smart_storage", " 3"}, "smart_storage 1-5"},
        {{"smart_storage", ""}, "smart_storage 1-5"},
        {{"auto_pilot", "yes"}, "auto_pilot true|false"},
        {{"auto_pilot", "1"}, "auto_pilot true|false"},
        {{"ignore_launches", "True"}, "ignore_launches true|false"},
        {{"theme", "blue"}, "theme dark|light"},
        {{"theme", "Dark"}, "theme dark|light"},
        {{"custom_path", utf8_of(root() / "no such folder")}, "custom_path FOLDER"},
        {{"custom_path", utf8_of(root() / "a file")}, "custom_path FOLDER"},
        {{"analytics_saves", "-1"}, "analytics_saves NUMBER"},
        {{"analytics_saves", "1.5"}, "analytics_saves NUMBER"},
        {{"analytics_playtime_sec", "-3"}, "analytics_playtime_sec SECONDS"},
        {{"analytics_playtime_sec", "nan"}, "analytics_playtime_sec SECONDS"},
        {{"analytics_playtime_sec", "1e999"}, "analytics_playtime_sec SECONDS"},
        // A list: JSON, a list, of texts, each an existing folder.
        {{"world_folders", utf8_of(root())}, "world_folders '[\"FOLDER\", ...]'"},
        {{"world_folders", "{\"a\": 1}"}, "world_folders '[\"FOLDER\", ...]'"},
        {{"world_folders", "[1]"}, "world_folders '[\"FOLDER\", ...]'"},
        {{"world_folders", Json::array({utf8_of(root()), utf8_of(root() / "a file")}).dump()},
         "world_folders '[\"FOLDER\", ...]'"},
        {{"no_such_key", "1"}, "KEY VALUE"},
        {{"mine", "3"}, "KEY VALUE"},  // known to the file, not to the program: only with --force
        {{"theme", "{not json", "--force"}, "KEY VALUE --force"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"settings", "set"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // Reads the first two arguments for the message, so each case needs at least two, with the
        // key first.
        const std::string shown = c.arguments[0] + " " + c.arguments[1];
        test::ProgramRun run = quarn(arguments);
        EXPECT_EQ(run.exit_code, 2) << shown << ": " << run.errors;
        EXPECT_EQ(run.output, "") << shown;
        // The line breaks on both sides make this a match on the whole usage line. Without the
        // last one, an expected "KEY VALUE" would also be found in "KEY VALUE --force", and the
        // two forms could not be told apart.
        EXPECT_NE(run.errors.find("\nUsage: quarn settings set " + c.expected_form + "\n"), std::string::npos)
            << shown << ": " << run.errors;
        EXPECT_EQ(test::read_file(config_file()), by_hand) << shown;
    }
    // And with no settings file, none is made.
    fs::remove_all(locations().config_dir);
    // The folder was removed as well as the file, so this also shows that a refused value does not
    // create the settings folder on its way to the error.
    EXPECT_EQ(quarn({"settings", "set", "smart_storage", "abc"}).exit_code, 2);
    EXPECT_FALSE(fs::exists(locations().config_dir));
}

// The cases run in order against one settings file, so each is also a check that the next write
// keeps what the earlier ones stored. Later cases overwrite earlier ones: smart_storage goes from
// 3 to the text "many", and custom_path from a folder to empty.
TEST_F(SettingsCommand, EachKeyStoresItsOwnTypeAndForceStoresAnyJsonValue) {
    fs::create_directories(root() / "backups here");
    struct Case {
        std::vector<std::string> arguments;
        std::string key;
        Json stored;
    };
    // The same digits give different types by key: "3" becomes a number for smart_storage, while
    // "123" stays text for channel_id. With --force the value is read as JSON instead, which is
    // why "many" carries its own quotes there. The flag is accepted before the key as well as
    // after the value.
    const std::vector<Case> cases = {
        {{"smart_storage", "3"}, "smart_storage", 3},
        {{"auto_pilot", "true"}, "auto_pilot", true},
        {{"ignore_launches", "false"}, "ignore_launches", false},
        {{"theme", "light"}, "theme", "light"},
        // Text keys take the text as it is, whatever it looks like.
        {{"channel_id", "123"}, "channel_id", "123"},
        {{"target_world", "\"Quoted\" world"}, "target_world", "\"Quoted\" world"},
        {{"custom_path", utf8_of(root() / "backups here")}, "custom_path", utf8_of(root() / "backups here")},
        {{"analytics_playtime_sec", "12.5"}, "analytics_playtime_sec", 12.5},
        {{"analytics_saves", "40"}, "analytics_saves", 40},
        {{"smart_storage", "\"many\"", "--force"}, "smart_storage", "many"},
        {{"--force", "extra", "{\"a\":[1,null]}"}, "extra", Json{{"a", {1, nullptr}}}},
        {{"custom_path", ""}, "custom_path", ""},
        // A list's folders are stored whole, in the order given.
        {{"world_folders", Json::array({utf8_of(root() / "backups here"), utf8_of(root())}).dump()},
         "world_folders",
         Json::array({utf8_of(root() / "backups here"), utf8_of(root())})},
        {{"world_folders", "[]"}, "world_folders", Json::array()},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"settings", "set"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        test::ProgramRun run = quarn(arguments);
        EXPECT_EQ(run.exit_code, 0) << c.key << ": " << run.errors;
        EXPECT_EQ(stored().at(c.key), c.stored) << c.key;
        // It prints what it stored, as `settings get` does.
        EXPECT_EQ(run.output, quarn({"settings", "get", c.key}).output) << c.key;
    }
    // Fourteen cases leave eleven keys, as smart_storage, custom_path and world_folders are each
    // set twice.
    Json record = stored();
    EXPECT_EQ(record.size(), 11u) << record.dump();  // the nine, a later one and the forced one, nothing lost
    EXPECT_EQ(record.at("theme"), "light");
}

// The two refusals come at different stages and so have different exit codes: a value that cannot
// be read is a usage error, 2, while one that was read but cannot be stored is a failure, 1.
TEST_F(SettingsCommand, ForceRefusesValuesTooDeepToReadOrTooLargeToWriteAndTheFileKeepsEveryByte) {
    const std::string by_hand = "{\"channel_id\": \"mine\"}";
    test::write_file(config_file(), by_hand);
    // 60 KB of lists 30,000 deep: refused while it is read.
    const std::string deep = std::string(30'000, '[') + std::string(30'000, ']');
    // channel_id takes plain text as it is, so --force is what makes the program read these
    // brackets as JSON and meet the depth limit.
    test::ProgramRun too_deep = quarn({"settings", "set", "--force", "channel_id", deep});
    EXPECT_EQ(too_deep.exit_code, 2) << too_deep.errors;
    EXPECT_NE(too_deep.errors.find("nested deeper than 64 levels"), std::string::npos) << too_deep.errors;
    EXPECT_LT(too_deep.errors.size(), 1000u) << "the refusal repeats the value";
    // 24 KB of lists 30 deep, 400 of them (a Windows command line holds 32 KB): within the depth, but its
    // indented file would take megabytes.
    std::string wide = "[";
    // Each piece is 30 opening and 30 closing brackets, so 400 pieces, 399 commas and the outer
    // pair make 24,401 characters. The outer list brings the depth to 31, well under 64, so only
    // the size can refuse it.
    for (int i = 0; i < 400; ++i) wide += std::string(i ? "," : "") + std::string(30, '[') + std::string(30, ']');
    wide += "]";
    test::ProgramRun too_large = quarn({"settings", "set", "--force", "channel_id", wide});
    EXPECT_EQ(too_large.exit_code, 1) << too_large.errors;
    EXPECT_NE(too_large.errors.find("channel_id not stored: the settings file would take"), std::string::npos)
        << too_large.errors;
    EXPECT_EQ(test::read_file(config_file()), by_hand);
    EXPECT_EQ(quarn({"settings", "get", "channel_id"}).output, "mine\n");
}

// The child process inherits the current folder, so the test moves to the sandbox root for the
// run. It moves back before the checks, so that a relative path, had one been stored, would no
// longer lead to the right folder.
TEST_F(SettingsCommand, ARelativeFolderIsStoredWholeSoThatItMeansTheSameFolderEverywhere) {
    fs::create_directories(root() / "backups");
    const fs::path before = fs::current_path();
    fs::current_path(root());
    test::ProgramRun run = quarn({"settings", "set", "custom_path", "backups"});
    fs::current_path(before);
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    // Compares the folders themselves and not their spelling, since the program may write the same
    // folder's path differently from the test.
    EXPECT_TRUE(fs::equivalent(path_from_utf8(stored().at("custom_path").get<std::string>()), root() / "backups"));
    EXPECT_TRUE(path_from_utf8(stored().at("custom_path").get<std::string>()).is_absolute());
}

// The file holds only theme and mine, so the other keys must come from the program's defaults.
// Plain output shows text without quotes and objects indented over several lines; with --json the
// result is one compact line.
TEST_F(SettingsCommand, GetPrintsOneValueOrTheDefaultOfAMissingKey) {
    test::write_file(config_file(), R"({"theme": "light", "mine": {"x": 1}})");
    struct Case {
        std::string key;
        std::string plain;
        std::string json;
    };
    // An empty text prints as a bare line break. The key mine is unknown to the program, yet get
    // prints it because the file holds it.
    const std::vector<Case> cases = {
        {"theme", "light\n", R"({"result":"light"})"},
        {"smart_storage", "5\n", R"({"result":5})"},  // missing: the default
        {"channel_id", "\n", R"({"result":""})"},
        {"mine", "{\n    \"x\": 1\n}\n", R"({"result":{"x":1}})"},
        {"world_folders", "[]\n", R"({"result":[]})"},  // a later setting, in no record until set
    };
    for (const Case& c : cases) {
        test::ProgramRun plain = quarn({"settings", "get", c.key});
        EXPECT_EQ(plain.exit_code, 0) << c.key << ": " << plain.errors;
        EXPECT_EQ(plain.output, c.plain) << c.key;
        EXPECT_EQ(quarn({"--json", "settings", "get", c.key}).output, c.json + "\n") << c.key;
    }
    // A key found neither in the file nor among the defaults is a usage error, not an empty value.
    test::ProgramRun unknown = quarn({"settings", "get", "nothing_of_that_name"});
    EXPECT_EQ(unknown.exit_code, 2);
    EXPECT_NE(unknown.errors.find("no setting named 'nothing_of_that_name'"), std::string::npos) << unknown.errors;
}

}  // namespace
}  // namespace quarn
