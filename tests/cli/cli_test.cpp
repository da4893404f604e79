/*
 * Checks what each argument list prints on standard output and standard error, and the exit status
 * it gives: 0 for done, 2 for wrong usage, 1 for a well-formed request that was refused or could
 * not be carried out. The run helper calls run_cli inside the test process with string streams and
 * a fake clock, which keeps the two outputs apart. Tests that need the real executable start it as
 * a child instead. Both work in the fixture's sandbox, so a later run in the same test reads the
 * settings an earlier one stored.
 */
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

#include "app/bridge.h"
#include "cli/help.h"
#include "core/json.h"
#include "core/settings_store.h"
#include "core/version.h"
#include "support/fakes.h"
#include "support/run_program.h"
#include "support/api_fixture.h"

namespace quarn {
namespace {

// The two streams are separate so that a test can tell results, which a script would read, from
// messages.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class CliTest : public test::SandboxTest {
protected:
    // Services and clock are built anew for each call; what one call leaves for the next in a test
    // goes through the sandbox's files.
    Outcome run(const std::vector<std::string>& args) {
        std::ostringstream out, err;
        int status = run_cli(args, out, err, test::test_services(std::make_shared<test::FakeClock>()));
        return {status, out.str(), err.str()};
    }
};

TEST_F(CliTest, TheRealProgramPrintsTheDefaultsInAFreshHomeAndCreatesNothing) {
    test::ProgramRun run = test::run_program({QUARN_CLI_PATH, "--json", "call", "load_config"});
    EXPECT_EQ(run.exit_code, 0);
    // The whole text is compared, so the order of the keys, the compact form and the closing line
    // break are fixed too.
    EXPECT_EQ(run.output,
              "{\"result\":{\"channel_id\":\"\",\"auto_pilot\":false,\"theme\":\"dark\",\"ignore_launches\":true,"
              "\"smart_storage\":5,\"target_world\":\"\",\"custom_path\":\"\",\"analytics_playtime_sec\":0,"
              "\"analytics_saves\":0}}\n");
    // Loading settings that do not exist must answer with defaults without writing them.
    EXPECT_TRUE(std::filesystem::is_empty(home()));
}

TEST_F(CliTest, TheRealProgramRefusesADeeplyNestedArgumentOfACall) {
    // Deep enough that building, copying or destroying it by recursion would overflow the stack.
    const std::string deep = std::string(60'000, '[') + std::string(60'000, ']');
    // 60,000 levels against a limit of 64. It runs as a child process, so a stack overflow would
    // show as a wrong exit code instead of ending the test program.
    test::ProgramRun run = test::run_program({QUARN_CLI_PATH, "call", "save_raw_config", deep});
    // Status 2 places the refusal with the usage errors, before the operation is carried out.
    EXPECT_EQ(run.exit_code, 2) << run.output;
    EXPECT_NE(run.output.find("JSON nested deeper than 64 levels is not accepted"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Usage: quarn call OPERATION"), std::string::npos) << run.output;
    EXPECT_TRUE(std::filesystem::is_empty(home()));
}

TEST_F(CliTest, UsageErrorsExitWithTwoAndShowTheUsage) {
    // One case for each way to go wrong: no command, an unknown one, too few arguments, an option
    // without its value, an argument that is not JSON, a setting without a value and an unknown
    // option.
    const std::vector<std::vector<std::string>> cases = {{},
                                                         {"bogus"},
                                                         {"rename", "only-one"},
                                                         {"backup"},
                                                         {"backup", "W", "--channel"},
                                                         {"call", "load_config", "not json"},
                                                         {"settings", "set", "theme"},
                                                         {"worlds", "--frobnicate"}};
    for (const auto& args : cases) {
        Outcome outcome = run(args);
        // The empty argument list has no args[0] to read.
        std::string shown = args.empty() ? "(none)" : args[0];
        EXPECT_EQ(outcome.status, 2) << shown;
        EXPECT_NE(outcome.err.find("Usage: quarn"), std::string::npos) << shown << ": " << outcome.err;
        // Usage goes to standard error alone, so a script that reads the output gets nothing it
        // could take for a result.
        EXPECT_TRUE(outcome.out.empty()) << shown;
    }
}

TEST_F(CliTest, AMistypedOptionOrCommandIsNamedWithTheNearestOneThatExists) {
    struct Case {
        std::vector<std::string> args;
        std::string first_line;  // of standard error
    };
    // The word is quoted as typed, "=x" included, while the suggestion names the bare option. The
    // command is named only when one came before the option. Words close to nothing, such as
    // "xyzzy", get no suggestion.
    const std::vector<Case> cases = {
        {{"backup", "W", "--chanel", "x"}, "quarn: unknown option '--chanel' for 'backup'; did you mean '--channel'?"},
        {{"backup", "W", "--chanel=x"}, "quarn: unknown option '--chanel=x' for 'backup'; did you mean '--channel'?"},
        {{"--jsn", "worlds"}, "quarn: unknown option '--jsn'; did you mean '--json'?"},
        {{"--verison"}, "quarn: unknown option '--verison'; did you mean '--version'?"},
        {{"snapshot"}, "quarn: unknown command 'snapshot'; did you mean 'snapshots'?"},
        {{"delete", "S", "--forgood"}, "quarn: unknown option '--forgood' for 'delete'; did you mean '--for-good'?"},
        {{"restore", "S", "--anyways"}, "quarn: unknown option '--anyways' for 'restore'; did you mean '--anyway'?"},
        {{"worlds", "--frobnicate"}, "quarn: unknown option '--frobnicate' for 'worlds'"},
        {{"xyzzy"}, "quarn: unknown command 'xyzzy'"},
        {{"version", "extra"}, "quarn: wrong number of arguments for 'version'"},
    };
    for (const Case& c : cases) {
        Outcome outcome = run(c.args);
        EXPECT_EQ(outcome.status, 2) << c.first_line;
        // The usage text follows the message, so only the part before the first line break is
        // compared.
        EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n')), c.first_line);
        EXPECT_NE(outcome.err.find("Usage: quarn"), std::string::npos) << outcome.err;
        EXPECT_TRUE(outcome.out.empty()) << c.first_line;
    }
}

TEST_F(CliTest, EveryCommandExplainsItsArgumentsOutputExitStatusAndAnExample) {
    // The streams are kept apart so that nothing from standard error can mix into the help texts
    // compared below.
    test::ProgramRun whole = test::run_program({QUARN_CLI_PATH, "--help"}, test::Streams::apart);
    EXPECT_EQ(whole.exit_code, 0);
    EXPECT_EQ(test::run_program({QUARN_CLI_PATH, "help"}, test::Streams::apart).output, whole.output);
    // Going through the program's own table means a new command is checked here without a change
    // to this test.
    for (const Command& command : commands()) {
        const std::string& name = command.name;
        // The line break and two spaces tie the match to the start of a list entry, so a mention
        // inside another command's text does not count.
        EXPECT_NE(whole.output.find("\n  " + name), std::string::npos) << name << " is not listed";
        test::ProgramRun own = test::run_program({QUARN_CLI_PATH, name, "--help"}, test::Streams::apart);
        EXPECT_EQ(own.exit_code, 0) << name;
        // rfind with position 0 can match only at the very start, so nothing may come before the
        // usage line.
        EXPECT_EQ(own.output.rfind("Usage: quarn " + name, 0), 0u) << name << ": " << own.output;
        for (const char* part : {"\nOutput:\n", "\nExit status:\n", "\nExample:\n  "}) {
            EXPECT_NE(own.output.find(part), std::string::npos) << name << " has no" << part;
        }
        // Commands that take no arguments may leave this section out.
        if (command.max_args > 0) {
            EXPECT_NE(own.output.find("\nArguments:\n"), std::string::npos) << name;
        }
        EXPECT_EQ(test::run_program({QUARN_CLI_PATH, "help", name}, test::Streams::apart).output, own.output) << name;
    }
    Outcome unknown = run({"help", "frobnicate"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown command 'frobnicate'"), std::string::npos);
}

TEST_F(CliTest, CallHelpListsEveryOperationWithItsArgumentsFromTheBridgesTable) {
    Outcome help = run({"call", "--help"});
    EXPECT_EQ(help.status, 0);
    const Json table = bridge_operation_table();
    for (const Json& operation : table.at("operations")) {
        // Builds the line the help must hold: two spaces, the operation, then its argument names
        // in capitals, so world_name becomes WORLD_NAME.
        std::string line = "\n  " + operation.at("name").get<std::string>();
        for (const Json& name : operation.at("argument_names")) {
            std::string upper = name.get<std::string>();
            // toupper is undefined for negative values, which a plain char can have; hence the
            // cast to unsigned char first.
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            line += " " + upper;
        }
        EXPECT_NE(help.out.find(line), std::string::npos) << line << " in\n" << help.out;
        for (std::size_t i = 0; i < operation.at("arguments").size(); ++i) {
            // An operation lists its arguments by the key of their kind; the text shown to the
            // user is looked up under "kinds".
            std::string kind = table.at("kinds").at(operation.at("arguments")[i].get<std::string>());
            EXPECT_NE(help.out.find(kind), std::string::npos) << kind;
        }
    }
    EXPECT_NE(help.out.find("trigger_backup WORLD_NAME CHANNEL_ID   (scans the worlds first)"), std::string::npos);
}

TEST_F(CliTest, VersionIsTheProjectsOneVersionNumber) {
    Outcome plain = run({"--version"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, std::string("quarn (QUARN Backup Tavorin) ") + PRODUCT_VERSION + "\n");
    Outcome json = run({"--json", "--version"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(Json::parse(json.out).at("result").at("version"), PRODUCT_VERSION);
    // `quarn version` is the same.
    EXPECT_EQ(run({"version"}).out, plain.out);
    // The option is accepted after the command as well as before it.
    EXPECT_EQ(run({"version", "--json"}).out, json.out);
    // The constant in the source and the number handed in by the build must agree.
    EXPECT_EQ(std::string(PRODUCT_VERSION), QUARN_PROJECT_VERSION);
}

TEST_F(CliTest, JsonModePrintsOneEventPerLine) {
    // Arguments of an operation are JSON, so a text carries its own quotes: "a \"b\"" on the
    // command line arrives as a "b".
    Outcome status = run({"--json", "call", "push_status", "\"a \\\"b\\\"\"", "\"--warning\""});
    EXPECT_EQ(status.status, 0);
    // The event comes first and the result last, each a complete JSON value on its own line.
    EXPECT_EQ(test::lines_of(status.out),
              (std::vector<std::string>{R"({"status":"a \"b\"","color":"--warning"})", R"({"result":null})"}));

    Outcome refused = run({"--json", "call", "_backup_thread", "\"W\"", "\"\""});
    // Status 1, not 2: the call is well formed, but the operation may not be called. In JSON mode
    // the reason goes to standard output like any other event.
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(test::lines_of(refused.out),
              std::vector<std::string>{R"({"error":"'_backup_thread' is internal and cannot be called"})"});
}

TEST_F(CliTest, PlainModePrintsStatusLinesAsThePageShowsThemOnStandardError) {
    Outcome status = run({"call", "push_status", "\"Snapshot Saved & Synced!\"", "\"--success\""});
    EXPECT_EQ(status.status, 0);
    // The colour is left out in plain mode, and the null result prints nothing at all.
    EXPECT_EQ(status.err, "Snapshot Saved & Synced!\n");
    EXPECT_EQ(status.out, "");
}

TEST_F(CliTest, SettingsSetTakesJsonOrTextAndKeepsTheRest) {
    // "3" is valid JSON and is stored as a number; "my channel" below is not, so it is stored as
    // text.
    EXPECT_EQ(run({"settings", "set", "smart_storage", "3"}).status, 0);
    EXPECT_EQ(run({"settings", "set", "channel_id", "my channel"}).status, 0);
    Outcome shown = run({"--json", "settings"});
    Json record = Json::parse(shown.out)["result"];
    EXPECT_EQ(record["smart_storage"], 3);
    EXPECT_EQ(record["channel_id"], "my channel");
    EXPECT_EQ(record["theme"], "dark");
    // The nine keys of the default record: setting one adds none and drops none.
    EXPECT_EQ(record.size(), 9u);
}

TEST_F(CliTest, SettingsSetThatStoresNothingExitsWithOneAndSaysWhy) {
    struct Case {
        const char* what;
        std::filesystem::path in_the_way;  // a folder where the file must go, or a file where the folder must
        bool folder;
    };
    const Locations where = locations();
    // In the first case, making "inside" turns the settings file's own name into a folder that is
    // not empty. In the second, a plain file stands where the settings folder has to be created.
    const std::vector<Case> cases = {
        {"the settings file's name is a folder's", where.config_file / "inside", true},
        {"the settings folder's name is a file's", where.config_dir, false},
    };
    for (const Case& c : cases) {
        // Clears the obstacle of the case before, whether it was a folder or a file.
        std::filesystem::remove_all(where.config_dir);
        if (c.folder) {
            std::filesystem::create_directories(c.in_the_way);
        } else {
            test::write_file(c.in_the_way, "in the way");
        }
        Outcome outcome = run({"settings", "set", "theme", "light"});
        EXPECT_EQ(outcome.status, 1) << c.what;
        EXPECT_EQ(outcome.err.rfind("quarn: theme not stored: ", 0), 0u) << c.what << ": " << outcome.err;
        EXPECT_TRUE(outcome.out.empty()) << c.what << ": " << outcome.out;
        // A fresh store reads from disk, so "dark", the default, shows that "light" was not kept
        // anywhere.
        EXPECT_EQ(SettingsStore(where).get_saved_theme(), "dark") << c.what;
    }
}

}  // namespace
}  // namespace quarn
