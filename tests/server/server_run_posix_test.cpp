#include <leveldb/db.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "platform/utf8_path.h"
#include "server/control_channel.h"
#include "server/server_run_test.h"
#include "snapshots/catalogue.h"
#include "snapshots/world_check.h"
#include "support/quarn_program.h"
#include "support/replay_seed.h"
#include "support/wait.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// Every record a database holds.
long records_in(const fs::path& snapshot, const fs::path& scratch) {
    // A copy: LevelDB writes beside the files it opens, and a snapshot's are read-only.
    fs::copy(snapshot, scratch, fs::copy_options::recursive);
    for (const auto& entry : fs::recursive_directory_iterator(scratch))
        fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    leveldb::Options options;
    options.paranoid_checks = true;
    leveldb::DB* opened = nullptr;
    leveldb::Status status = leveldb::DB::Open(options, (scratch / "db").string(), &opened);
    EXPECT_TRUE(status.ok()) << status.ToString();
    if (!status.ok()) return -1;
    std::unique_ptr<leveldb::DB> db(opened);
    long count = 0;
    std::unique_ptr<leveldb::Iterator> it(db->NewIterator(leveldb::ReadOptions()));
    for (it->SeekToFirst(); it->Valid(); it->Next()) ++count;
    return count;
}

long recorded_puts(const fs::path& keys) {
    std::ifstream in(keys);
    long puts = -1;
    in >> puts;
    return puts;
}

using test::ServerRunTest;

// However the console prints, a backup taken while the server writes holds exactly the files the
// server listed at the hold, each cut to its length, and opens in LevelDB with every record put
// before the hold and none after it.
TEST_F(ServerRunTest, ABackupWhileTheServerWritesIsTheWorldAtTheHold) {
    start({"--timestamps", "--wrap", "90", "--slow-queries", "2", "--write-interval-ms", "1"});
    for (int round = 0; round < 2; ++round) {
        test::ProgramRun asked = test::run_quarn({"server", "backup"});
        ASSERT_EQ(asked.exit_code, 0) << asked.output;
        EXPECT_EQ(asked.output, "succeeded\n");
    }
    type("standin held");
    EXPECT_TRUE(printed("standin held: no"));

    std::vector<std::string> names = snapshot_folder_names(backup_root());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const fs::path snapshot = backup_root() / path_from_utf8(names[i]);
        EXPECT_EQ(test::tree_of(snapshot), test::tree_of(records() / std::to_string(i)));
        EXPECT_NE(test::tree_of(snapshot), test::tree_of(world_folder()));
        EXPECT_TRUE(check_world_folder(snapshot).whole) << check_world_folder(snapshot).reason;
        EXPECT_EQ(records_in(snapshot, root() / ("opened" + std::to_string(i))),
                  recorded_puts(records() / (std::to_string(i) + ".keys")));
    }
    // While the server plays it, its world is not restored.
    ASSERT_EQ(test::run_quarn({"worlds", "add", (server_folder() / "worlds").string()}).exit_code, 0);
    test::ProgramRun restore = test::run_quarn({"restore", names.front()});
    EXPECT_EQ(restore.exit_code, 1) << restore.output;
    EXPECT_NE(restore.output.find("Error: Stop the dedicated server that plays this world before restoring."),
              std::string::npos)
        << restore.output;

    type("stop");
    EXPECT_EQ(end_code(), 0);
    EXPECT_TRUE(printed("Quit correctly"));
}

TEST_F(ServerRunTest, ATermSignalResumesSavingAndStopsTheServer) {
    ASSERT_EQ(test::run_quarn({"settings", "set", "server_backup_before_stop", "false"}).exit_code, 0);
    start({"--ignore-resume"});
    type("save hold");
    ASSERT_TRUE(printed("Saving..."));
    quarn().ask_to_end();  // SIGTERM, as systemd stops a unit
    EXPECT_EQ(end_code(), 0);
    EXPECT_TRUE(printed("Server stop requested."));
    EXPECT_TRUE(running_servers(locations().config_dir).empty());
}

// Killed or stopped at any moment of a backup, quarn server never leaves a partial snapshot
// listed, nor a server held: a killed one's server is asked to stop with it. A few rounds here;
// QUARN_SOAK=1 runs a hundred.
TEST_F(ServerRunTest, KilledOrStoppedDuringBackupsLeavesNothingHalfMadeAndNoServerHeld) {
    const int rounds = std::getenv("QUARN_SOAK") ? 100 : 3;
    std::mt19937 random(test::replay_seed());
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path record = records() / std::to_string(round);
        start({"--slow-queries", "1", "--write-interval-ms", "1"}, record);
        ChildProgram asked(
            QUARN_CLI_PATH, {"server", "backup"}, root(), [](std::string_view) {}, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 2500));
        if (random() % 2 == 0) {
            quarn().kill();
        } else {
            quarn().ask_to_end();
        }
        ASSERT_TRUE(end_code().has_value());
        ASSERT_TRUE(asked.wait_for_end(60).has_value());
        // The server's hold ends with it, at the latest.
        EXPECT_TRUE(test::wait_until(
            [&] {
                std::error_code ignored;
                for (const auto& entry : fs::directory_iterator(record, ignored))
                    if (entry.path().filename().string().starts_with("held-")) return false;
                return true;
            },
            std::chrono::seconds(20)));
        std::error_code none;
        if (!fs::exists(backup_root(), none)) continue;
        for (const std::string& name : snapshot_folder_names(backup_root())) {
            const fs::path snapshot = backup_root() / path_from_utf8(name);
            EXPECT_TRUE(check_world_folder(snapshot).whole) << name;
        }
    }
}

}  // namespace
}  // namespace quarn
