/*
 * Calls the bridge as the page does, by operation name and JSON argument list, and checks the
 * outcome: ok, the value or the error text. The first tests hold the list of operations, the
 * argument table and the dispatcher's refusals against each other; the later ones run operations
 * and look at the settings file, the window double and the folders on disk. SetUp already calls
 * api(), so a test that replaces a service calls end_api() first, sets the service and only then
 * goes through api() again.
 */
#include "app/bridge.h"

#include <gtest/gtest.h>

#include "platform/utf8_path.h"
#include "support/api_fixture.h"

namespace quarn {
namespace {

// The window is attached only where a test says so: the page may call before it exists.
class BridgeTest : public test::ApiTest {
protected:
    // The flag is cleared after the base set-up and before the first api() call; in the other
    // order that call would still see the flag's earlier value.
    void SetUp() override {
        ApiTest::SetUp();
        attach_window_ = false;
        api();
    }
    // Without `args` the call carries an empty list, which is a call with no arguments. Whatever
    // is given goes on unchanged, even a value that is no list, so a test can check that refusal
    // too.
    BridgeResult call(const std::string& name, Json args = Json::array()) {
        return call_bridge_operation(api(), name, args);
    }
};

// The comparison is exact, order included: adding, removing or moving an operation in the bridge
// means changing this list as well.
TEST_F(BridgeTest, OffersThePublicOperationsInOrderAndNoInternalOnes) {
    const std::vector<std::string> expected = {
        "minimize_window",       "close_window",         "get_active_backup_dir",
        "open_backup_directory", "select_custom_path",   "push_status",
        "load_config",           "save_raw_config",      "save_config",
        "scan_worlds",           "get_archives_data",    "rename_archive",
        "export_mcworld",        "trigger_backup",       "trigger_restore",
        "toggle_auto_pilot",     "get_program_info",     "verify_snapshot",
        "verify_fully",          "pin_snapshot",         "unpin_snapshot",
        "find_restore_world",    "restore_as_new_world", "restore_anyway",
        "delete_snapshot",       "open_snapshot_folder", "get_world_details",
        "reset_backup_dir",      "get_disk_use",         "set_settings",
        "get_retention",         "get_offsite_state",    "add_offsite_target",
        "remove_offsite_target", "push_offsite",         "get_remote_snapshots",
        "pull_snapshot",         "preview_rename",       "pick_world_folder",
        "remove_world_folder",   "quit_program",         "get_backup_folder_warning",
        "backup_warning_seen"};
    EXPECT_EQ(bridge_operation_names(), expected);
}

// Each call here has either one argument too many or one of the wrong kind, so it is expected to
// be refused before the operation runs. That is what lets the loop go through operations such as
// quit_program and delete_snapshot without harm.
TEST_F(BridgeTest, TheTableOfOperationsIsWhatTheDispatcherTakes) {
    // The page tests' stand-in bridge is built from this table: each operation with the number and
    // kinds of arguments the dispatcher holds a call to, and each kind's text as a refusal names it.
    const Json table = bridge_operation_table();
    std::vector<std::string> names;
    for (const Json& operation : table.at("operations")) {
        const std::string name = operation.at("name").get<std::string>();
        const Json& kinds = operation.at("arguments");
        names.push_back(name);
        Json one_too_many = Json::array();
        // The bound is `<=`, so the list gets one null more than the operation takes. For
        // push_status, with two kinds, that is three nulls and the text "'push_status' takes 2
        // argument(s), got 3". The number must be checked before the kinds, or the nulls could
        // bring a different message.
        for (std::size_t i = 0; i <= kinds.size(); ++i) one_too_many.push_back(nullptr);
        EXPECT_EQ(call(name, one_too_many).error, "'" + name + "' takes " + std::to_string(kinds.size()) +
                                                      " argument(s), got " + std::to_string(kinds.size() + 1));
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            // Right everywhere but at i, where an array is no kind of argument at all.
            Json arguments = Json::array();
            for (std::size_t j = 0; j < kinds.size(); ++j) {
                const std::string kind = kinds[j].get<std::string>();
                // Matching by ending lets kinds that differ only in what comes before "boolean" or
                // "integer" share one value. Everything else but "object" gets a text, so a new
                // kind that takes no text needs its own branch here; otherwise the wrong argument
                // would be reported at the wrong position.
                Json right = kind.ends_with("boolean")   ? Json(false)
                             : kind.ends_with("integer") ? Json(1)
                             : kind == "object"          ? Json::object()
                                                         : Json("x");
                arguments.push_back(j == i ? Json::array() : right);
            }
            // The table gives each kind the words a refusal uses. Positions in messages count from
            // 1, so index 1 of push_status is reported as "argument 2".
            const std::string wanted = table.at("kinds").at(kinds[i].get<std::string>()).get<std::string>();
            EXPECT_EQ(call(name, arguments).error,
                      "argument " + std::to_string(i + 1) + " of '" + name + "' must be " + wanted);
        }
    }
    // The table must list the same operations in the same order as the list of names, so neither
    // can gain an entry alone.
    EXPECT_EQ(names, bridge_operation_names());
}

TEST_F(BridgeTest, RefusesBadCallsWithAClearMessageAndNeverThrows) {
    struct Case {
        std::string name;
        Json args;
        std::string message_part;
    };
    // The cases go from the name, through the number and kinds of arguments, to the values a
    // setting takes. 2.5 is a number but not a whole one and fails on its kind, while 9 and 0 are
    // whole numbers and fail on the range 1 to 5. The last case passes an object where the
    // argument list belongs.
    const std::vector<Case> cases = {
        {"no_such_thing", Json::array(), "unknown operation"},
        {"_backup_thread", Json::array({"W", ""}), "internal"},
        {"_is_minecraft_running", Json::array(), "internal"},
        {"load_config", Json::array({1}), "takes 0 argument(s), got 1"},
        {"push_status", Json::array({"only one"}), "takes 2 argument(s), got 1"},
        {"push_status", Json::array({"m", 7}), "argument 2 of 'push_status' must be a string"},
        {"save_config", Json::array({"c", "yes", "dark", true, 5, ""}),
         "argument 2 of 'save_config' must be true, false or null"},
        {"save_config", Json::array({"c", true, "dark", true, 2.5, ""}),
         "argument 5 of 'save_config' must be a whole number or null"},
        // The rule of `quarn settings set` too: one table says what each setting takes.
        {"save_config", Json::array({"c", true, "dark", true, 9, ""}),
         "smart_storage takes a whole number from 1 to 5, not 9"},
        {"save_config", Json::array({"c", true, "dark", true, 0, ""}),
         "smart_storage takes a whole number from 1 to 5, not 0"},
        {"save_config", Json::array({"c", true, "blue", true, 5, ""}), "theme takes dark or light, not \"blue\""},
        {"save_raw_config", Json::array({Json::array()}), "must be an object"},
        {"rename_archive", Json{{"old", "a"}}, "must be a list"},
    };
    for (const auto& c : cases) {
        BridgeResult result = call(c.name, c.args);
        EXPECT_FALSE(result.ok) << c.name;
        // Only a part of the message is looked for, so the wording around it may change.
        EXPECT_NE(result.error.find(c.message_part), std::string::npos) << c.name << ": " << result.error;
    }
    EXPECT_FALSE(std::filesystem::exists(locations().config_file)) << "a refused call writes nothing";
}

TEST_F(BridgeTest, AFailureInsideAnOperationBecomesAFailedCall) {
    // The settings folder cannot be made: save_config fails, the program goes on.
    test::write_file(locations().config_dir, "in the way");
    // These arguments are all acceptable, so the refusal cannot come from the argument checks: the
    // error arises while the settings are being saved.
    BridgeResult result = call("save_config", Json::array({"c", true, "dark", true, 5, ""}));
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.empty());
    EXPECT_TRUE(call("load_config").ok);
}

TEST_F(BridgeTest, ResultsPassAsJsonAndNothingAsNull) {
    // The bytes C3 B6 are the UTF-8 form of one letter outside ASCII, and the text must come back
    // from the settings byte for byte. The fifth and sixth arguments are read back below as
    // smart_storage and target_world.
    BridgeResult saved = call("save_config", Json::array({"chan", true, "light", false, 3, "W\xC3\xB6rld"}));
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_TRUE(saved.value.is_null());
    BridgeResult loaded = call("load_config");
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.value["target_world"], "W\xC3\xB6rld");
    EXPECT_EQ(loaded.value["smart_storage"], 3);
    EXPECT_EQ(call("get_active_backup_dir").value, utf8_of(home() / "Documents" / "World_Backup"));
    // The test services, like the default build, have no gateway, and know of no installed game.
    EXPECT_EQ(
        call("get_program_info").value,
        (Json{{"version", QUARN_PROJECT_VERSION}, {"gateway", false}, {"tray", true}, {"game_version", nullptr}}));
}

TEST_F(BridgeTest, WindowOperationsAndStatusLinesDoNothingBeforeTheWindowExists) {
    for (const char* name : {"minimize_window", "close_window", "select_custom_path"}) {
        BridgeResult result = call(name);
        EXPECT_TRUE(result.ok) << name;
        EXPECT_TRUE(result.value.is_null()) << name;
    }
    EXPECT_TRUE(call("push_status", Json::array({"dropped", "--warning"})).ok);

    api().attach_window(window_);
    call("minimize_window");
    call("close_window");
    // Quotes, a line break and a backslash are the characters that break a text pasted unescaped
    // into a script, so they must reach the page unchanged.
    call("push_status", Json::array({"say \"hi\"\n\\", "--success"}));
    EXPECT_EQ(window_->minimizes(), 1);
    EXPECT_EQ(window_->hides(), 1);
    // The list holds exactly one event: the "dropped" line sent before the window was attached was
    // not kept for later delivery.
    EXPECT_EQ(window_->events(), std::vector<test::PageEvent>{test::status_event("say \"hi\"\n\\", "--success")});

    // With no tray host to bring it back, a close only minimises, and the page hears so.
    bool tray = true;
    // The callback reads `tray` by reference, so the change on the next line counts from the
    // following call on, without registering it again. The second close then raises the minimizes
    // from 1 to 2 and leaves the hides at 1.
    api().set_tray_presence([&] { return tray; });
    tray = false;
    call("close_window");
    EXPECT_EQ(window_->minimizes(), 2);
    EXPECT_EQ(window_->hides(), 1);
    EXPECT_EQ(call("get_program_info").value["tray"], false);
}

TEST_F(BridgeTest, WorldDetailsNameTheSearchedFoldersAndABackupFolderGoesBackToItsDefault) {
    WorldTable table;
    table.store("Twin", "/worlds/aaaa");
    // The parentheses are gone from this world's snapshot_name, "Twin bbbb". The same name is why
    // the expected JSON is a raw string with the delimiter j: it contains a closing parenthesis
    // followed by a quote, which would end a plain raw string early.
    table.store("Twin (bbbb)", "/worlds/bbbb");
    api().publish_worlds(table);
    Json details = call("get_world_details").value;
    ASSERT_TRUE(details["roots"].is_array());
    // Folders without a level.dat: no game version known.
    EXPECT_EQ(
        details["worlds"],
        Json::parse(
            R"j([{"name":"Twin","folder":"/worlds/aaaa","snapshot_name":"Twin","game_version":null,"newer_than_game":false},
                               {"name":"Twin (bbbb)","folder":"/worlds/bbbb","snapshot_name":"Twin bbbb","game_version":null,"newer_than_game":false}])j"));

    // Read before custom_path is set, so the checks after the reset compare with the default this
    // same Api gave.
    const std::string standard = call("get_active_backup_dir").value.get<std::string>();
    std::filesystem::create_directories(root() / "elsewhere");
    api().settings().update([&](Json& record) { record["custom_path"] = utf8_of(root() / "elsewhere"); });
    EXPECT_EQ(call("get_active_backup_dir").value, utf8_of(root() / "elsewhere"));
    EXPECT_EQ(call("reset_backup_dir").value, standard);
    EXPECT_EQ(call("get_active_backup_dir").value, standard);
    EXPECT_EQ(api().load_config()["custom_path"], "");
}

TEST_F(BridgeTest, SelectCustomPathStoresTheFirstChosenFolderAndKeepsOtherKeys) {
    api().attach_window(window_);
    test::write_file(locations().config_file, "{\"mine\": 1}");

    // No value and an empty list are two different answers from the dialog; both must count as
    // nothing chosen and leave the file as it is, down to its spacing.
    window_->set_folder_choice(std::nullopt);
    EXPECT_TRUE(call("select_custom_path").value.is_null());
    window_->set_folder_choice(std::vector<std::string>{});
    EXPECT_TRUE(call("select_custom_path").value.is_null());
    EXPECT_EQ(test::read_file(locations().config_file), "{\"mine\": 1}") << "a cancelled dialog changes nothing";

    std::string chosen = utf8_of(root() / path_from_utf8("Backups \xE2\x98\x85"));
    window_->set_folder_choice(std::vector<std::string>{chosen, "/second"});
    EXPECT_EQ(call("select_custom_path").value, chosen);
    EXPECT_EQ(api().load_config(), (Json{{"mine", 1}, {"custom_path", chosen}}));
    // Each dialog opens at the backup folder in use, the chosen one once it is there.
    std::filesystem::create_directories(path_from_utf8(chosen));
    EXPECT_EQ(call("select_custom_path").value, chosen);
    const std::filesystem::path standard = home() / "Documents" / "World_Backup";
    // Four dialogs were opened. The first two chose nothing, and the third opened before the
    // chosen folder had been created, so three start at the default; the fourth starts at the
    // chosen folder.
    EXPECT_EQ(window_->picked_from(),
              (std::vector<std::filesystem::path>{standard, standard, standard,
                                                  root() / path_from_utf8("Backups \xE2\x98\x85")}));
}

TEST_F(BridgeTest, AFolderThatNothingCanOpenSaysSo) {
    end_api();
    services_.open_folder = [](const std::filesystem::path&) { return false; };  // no file manager
    api().attach_window(window_);
    const std::filesystem::path root_folder = home() / "Documents" / "World_Backup";
    const std::string name = "My World_2024_01_05_134502";
    test::write_file(root_folder / name / "level.dat", "old");
    // Both calls succeed although the service answers false. The user learns of it from a status
    // line with the full path, which is why this test attaches the window.
    EXPECT_TRUE(call("open_backup_directory").ok);
    EXPECT_TRUE(call("open_snapshot_folder", Json::array({name})).ok);
    EXPECT_EQ(window_->statuses(),
              (std::vector<std::string>{"No file manager opened the folder. It is " + utf8_of(root_folder),
                                        "No file manager opened the folder. It is " + utf8_of(root_folder / name)}));
}

TEST_F(BridgeTest, OpenBackupDirectoryCreatesTheRootAndOpensIt) {
    std::vector<std::filesystem::path> opened;
    end_api();
    services_.open_folder = [&](const std::filesystem::path& folder) {
        opened.push_back(folder);
        return true;
    };
    EXPECT_TRUE(call("open_backup_directory").ok);
    std::filesystem::path root_folder = home() / "Documents" / "World_Backup";
    // Nothing in the test creates this folder beforehand, so it exists only if the operation made
    // it.
    EXPECT_TRUE(std::filesystem::is_directory(root_folder));
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{root_folder});
}

TEST_F(BridgeTest, SnapshotOperationsTakeOnlyListedSnapshotsAndLeaveEverythingElseAlone) {
    std::vector<std::filesystem::path> opened;
    end_api();
    services_.open_folder = [&](const std::filesystem::path& folder) {
        opened.push_back(folder);
        return true;
    };
    const std::filesystem::path root_folder = home() / "Documents" / "World_Backup";
    const std::string name = "My World_2024_01_05_134502";
    test::write_file(root_folder / name / "level.dat", "old");
    // The name has the same date and time ending as a real snapshot, so its place outside the
    // backup root is what must get it refused.
    test::write_file(home() / "Documents" / "outside_2024_01_05_134502" / "precious.txt", "mine");
    test::write_file(root_folder / "My World_CRASH_RECOVERY" / "level.dat", "parked");

    EXPECT_TRUE(call("open_snapshot_folder", Json::array({name})).ok);
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{root_folder / name});
    // Besides paths that lead out of the root or back to it, the list has a folder that does exist
    // in the root but is no snapshot, and a well-formed name with no folder. Seven names with four
    // operations make 28 refused calls.
    for (const std::string refused : {"../outside_2024_01_05_134502", "..", ".", "", "My World_2024_01_05_134502/..",
                                      "My World_CRASH_RECOVERY", "Missing_2024_01_05_134502"}) {
        for (const auto& [operation, arguments] :
             std::vector<std::pair<std::string, Json>>{{"delete_snapshot", Json::array({refused, true})},
                                                       {"pin_snapshot", Json::array({refused})},
                                                       {"open_snapshot_folder", Json::array({refused})},
                                                       {"find_restore_world", Json::array({refused})}}) {
            BridgeResult result = call(operation, arguments);
            EXPECT_FALSE(result.ok) << operation << " " << refused;
            EXPECT_TRUE(result.error.starts_with("Snapshot not found")) << result.error;
        }
    }
    // A job on the snapshot's world holds it: the delete is refused and nothing goes.
    {
        // The lock goes by the world's name, which is the snapshot's name without
        // "_2024_01_05_134502". The hold ends with this block.
        JobLocks::Hold busy = api().job_locks().hold("My World");
        BridgeResult result = call("delete_snapshot", Json::array({name, true}));
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find("A job is working on this world"), std::string::npos) << result.error;
    }
    EXPECT_EQ(test::read_file(root_folder / name / "level.dat"), "old");
    EXPECT_EQ(test::read_file(home() / "Documents" / "outside_2024_01_05_134502" / "precious.txt"), "mine");
    EXPECT_EQ(test::read_file(root_folder / "My World_CRASH_RECOVERY" / "level.dat"), "parked");
    // Still the one folder from the accepted call: no refused name got as far as the open_folder
    // service.
    EXPECT_EQ(opened.size(), 1u);
}

}  // namespace
}  // namespace quarn
