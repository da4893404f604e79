// Every path that removes a snapshot or a world folder, with the real `quarn` killed at random
// moments in it: retention, delete for good, restore as a new world, the undo of a restore, and
// the sweep of what killed jobs left. Nothing half-removed is ever listed, and no world is lost.
#include <cstdio>
#include <filesystem>
#include <set>

#include "cli/killed_jobs_fixture_posix.h"
#include "snapshots/snapshot_store.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Tree;
using test::tree_of;

using test::WORLD_NAME;

// A snapshot folder name of the world at an early moment, one for each `moment`.
std::string early_snapshot_name(int moment) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "_2024_01_%02d_%02d%02d%02d", 1 + moment / 86400 % 28, moment / 3600 % 24,
                  moment / 60 % 60, moment % 60);
    return WORLD_NAME + suffix;
}

class KilledRemovalsTest : public test::KilledJobsFixture {
protected:
    // A copy of the world under an early snapshot name, as a backup of long ago made it.
    void add_early_snapshot(int moment) {
        fs::copy(world(), backup_root() / early_snapshot_name(moment), fs::copy_options::recursive);
    }
    // The newest snapshot noted as the world a restore replaced: restoring it undoes that restore.
    std::string newest_undo() {
        for (const auto& entry : archives()) {
            if (entry.at("before_restore").get<bool>()) return entry.at("name").get<std::string>();
        }
        return {};
    }
    // The world folders that the game and the scanner see (staging folders are hidden).
    std::vector<fs::path> visible_worlds() {
        std::vector<fs::path> worlds;
        for (const auto& entry : fs::directory_iterator(world_root())) {
            if (!utf8_of(entry.path().filename()).starts_with(".")) worlds.push_back(entry.path());
        }
        return worlds;
    }
};

TEST_F(KilledRemovalsTest, ABackupKilledWhileRetentionRemovesOlderSnapshotsListsOnlyWholeOnes) {
    test::make_world(world(), WORLD_NAME, world_files(600), "w");
    const Tree original = tree_of(world());
    ASSERT_EQ(quarn({"settings", "set", "smart_storage", "1"}).exit_code, 0);
    fs::create_directories(backup_root());
    int moment = 0;
    // The whole job once, retention removing two older snapshots: how long a kill may come after the start.
    add_early_snapshot(moment++);
    add_early_snapshot(moment++);
    test::SteadyClock::duration whole = timed({"backup", WORLD_NAME});

    const int total = rounds(12);
    for (int round = 0; round < total; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Two older snapshots for each backup to remove (fewer while killed ones left theirs).
        while (listed().size() < 3) add_early_snapshot(moment++);
        kill_within({"backup", WORLD_NAME}, whole);
        expect_listed_whole({original});
        expect_store_readable();
        ASSERT_FALSE(HasFailure());
    }
    EXPECT_EQ(tree_of(world()), original);
    // The next backup clears what the killed ones left out of sight.
    timed({"backup", WORLD_NAME});
    expect_listed_whole({original});
    EXPECT_EQ(hidden_entries(), std::vector<std::string>{});
    report("backups with retention killed", total);
}

TEST_F(KilledRemovalsTest, ADeleteForGoodKilledAnywhereLeavesItWholeOrUnlisted) {
    test::NoTrashFolder no_trash;
    if (no_trash.path().empty()) GTEST_SKIP() << "no /dev/shm here";
    use_backup_root(no_trash.path());
    test::make_world(world(), WORLD_NAME, world_files(600), "w");
    const Tree original = tree_of(world());
    int moment = 0;
    add_early_snapshot(moment);
    test::SteadyClock::duration whole = timed({"delete", early_snapshot_name(moment++), "--for-good"});

    const int total = rounds(12);
    for (int round = 0; round < total; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The snapshot that a killed delete left listed is deleted again; otherwise another one.
        std::vector<std::string> names = listed();
        std::string name = names.empty() ? early_snapshot_name(moment) : names.front();
        if (names.empty()) add_early_snapshot(moment++);
        // Half of them pinned: the delete takes the pin from the store as well.
        if (round % 2 == 0) {
            ASSERT_EQ(quarn({"call", "pin_snapshot", Json(name).dump()}).exit_code, 0);
        }
        kill_within({"delete", name, "--for-good"}, whole);
        expect_listed_whole({original});
        expect_store_readable();
        ASSERT_FALSE(HasFailure());
    }
    // A backup clears what the killed deletes left out of sight.
    timed({"backup", WORLD_NAME});
    expect_listed_whole({original});
    EXPECT_EQ(hidden_entries(), std::vector<std::string>{});
    report("deletes for good killed", total);
}

TEST_F(KilledRemovalsTest, ARestoreAsANewWorldKilledAnywhereShowsTheGameNoHalfWorld) {
    test::make_world(world(), WORLD_NAME, world_files(600), "w");
    const Tree original = tree_of(world());
    timed({"backup", WORLD_NAME});
    const std::string snapshot = listed().at(0);
    const std::string as_new = Json(snapshot).dump();
    test::SteadyClock::duration whole = timed({"call", "restore_as_new_world", as_new});

    const int total = rounds(12);
    for (int round = 0; round < total; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        kill_within({"call", "restore_as_new_world", as_new}, whole);
        for (const auto& folder : visible_worlds()) EXPECT_EQ(tree_of(folder), original) << folder;
        expect_listed_whole({original});
        expect_store_readable();
        ASSERT_FALSE(HasFailure());
    }
    timed({"call", "restore_as_new_world", as_new});
    for (const auto& folder : visible_worlds()) EXPECT_EQ(tree_of(folder), original) << folder;
    report("restores as a new world killed", total);
}

TEST_F(KilledRemovalsTest, TheUndoOfARestoreKilledAnywhereLosesNeitherWorld) {
    const int files = world_files(200);
    test::make_world(world(), WORLD_NAME, files, "taken");
    const Tree taken = tree_of(world());
    timed({"backup", WORLD_NAME});
    const std::string snapshot = listed().at(0);
    fs::remove_all(world());
    test::make_world(world(), WORLD_NAME, files, "played");
    test::write_file(world() / "db" / "only-played.txt", "played since the snapshot");
    const Tree played = tree_of(world());
    timed({"restore", snapshot});
    // Each undo is itself a restore that keeps the world it replaced: the next round undoes it.
    test::SteadyClock::duration whole = timed({"restore", newest_undo()});

    const int total = rounds(6);
    for (int round = 0; round < total; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string undo = newest_undo();
        ASSERT_FALSE(undo.empty());
        kill_within({"restore", undo}, whole);
        // The world is live or parked whole, and both states of it are there: live, parked or listed.
        std::optional<Tree> live = live_or_parked(world());
        ASSERT_TRUE(live.has_value());
        EXPECT_TRUE(*live == taken || *live == played);
        std::set<Tree> kept{*live};
        if (fs::exists(crash_recovery_path(world()))) kept.insert(tree_of(crash_recovery_path(world())));
        for (const auto& name : listed()) kept.insert(tree_of(backup_root() / path_from_utf8(name)));
        EXPECT_TRUE(kept.contains(taken) && kept.contains(played));
        expect_listed_whole({taken, played});
        expect_store_readable();
        ASSERT_FALSE(HasFailure());
    }
    // One more undo runs to its end: the world in place, nothing parked beside it.
    timed({"restore", newest_undo()});
    EXPECT_EQ(test::listing(world_root()), std::vector<std::string>{"Xy12="});
    expect_listed_whole({taken, played});
    report("undos of a restore killed", total);
}

TEST_F(KilledRemovalsTest, ASweepOfLeftoversKilledAnywhereListsNothingHalfRemoved) {
    test::make_world(world(), WORLD_NAME, world_files(300), "w");
    const Tree original = tree_of(world());
    fs::create_directories(backup_root());
    int moment = 0;
    // What killed jobs leave: snapshots set aside for removal, some half removed already.
    auto leave_leftovers = [&] {
        for (int i = 0; i < 3; ++i) {
            fs::path aside = backup_root() / ("." + early_snapshot_name(moment) + ".partial");
            fs::create_directories(aside);
            fs::copy(world(), aside / early_snapshot_name(moment++), fs::copy_options::recursive);
            if (i == 0) fs::remove_all(aside / early_snapshot_name(moment - 1) / "db" / "chunk0");
        }
    };
    leave_leftovers();
    test::SteadyClock::duration whole = timed({"backup", WORLD_NAME});

    const int total = rounds(8);
    for (int round = 0; round < total; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        leave_leftovers();
        kill_within({"backup", WORLD_NAME}, whole);
        expect_listed_whole({original});
        expect_store_readable();
        // Besides the leftovers, a kill may leave the temporary of the store's atomic write.
        const std::string store_temporary = "." + std::string(STORE_FILE_NAME) + ".";
        for (const auto& name : hidden_entries()) {
            EXPECT_TRUE(name.ends_with(".partial") || name.starts_with(store_temporary)) << name;
        }
        ASSERT_FALSE(HasFailure());
    }
    timed({"backup", WORLD_NAME});
    expect_listed_whole({original});
    EXPECT_EQ(hidden_entries(), std::vector<std::string>{});
    report("sweeps of leftovers killed", total);
}

// Deterministic kills inside a removal, where strace is there to inject them: the process ends at
// a given unlinkat, well inside the removal of the folder.
TEST_F(KilledRemovalsTest, AKillInsideTheRemovalOfASnapshotOrAParkedWorldLosesNothing) {
    if (test::run_program({"strace", "-V"}).exit_code != 0) GTEST_SKIP() << "no strace here";
    test::NoTrashFolder no_trash;
    if (no_trash.path().empty()) GTEST_SKIP() << "no /dev/shm here";
    // On a volume of its own: the restore moves the world it replaced there by copying, then removing.
    use_backup_root(no_trash.path());
    test::make_world(world(), WORLD_NAME, 600, "w");
    const Tree original = tree_of(world());
    auto killed_at = [&](const std::vector<std::string>& arguments, int call) {
        std::vector<std::string> all = {"strace",      "-f",
                                        "-o",          "/dev/null",
                                        "-e",          "trace=unlinkat",
                                        "-e",          "inject=unlinkat:signal=SIGKILL:when=" + std::to_string(call),
                                        QUARN_CLI_PATH};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return test::run_program(all);
    };

    // A delete for good, killed half-way through the snapshot's files.
    add_early_snapshot(0);
    killed_at({"delete", early_snapshot_name(0), "--for-good"}, 300);
    expect_listed_whole({original});
    EXPECT_FALSE(fs::exists(backup_root() / early_snapshot_name(0))) << "the removal began under another name";

    // A restore, killed half-way through removing the world it replaced once it is copied aside.
    timed({"backup", WORLD_NAME});
    const std::string snapshot = listed().at(0);
    killed_at({"restore", snapshot}, 300);
    std::optional<Tree> live = live_or_parked(world());
    ASSERT_TRUE(live.has_value());
    EXPECT_EQ(*live, original);
    expect_listed_whole({original});
    expect_store_readable();

    // The next restore finishes, and a backup clears what was left out of sight.
    timed({"restore", snapshot});
    EXPECT_EQ(tree_of(world()), original);
    EXPECT_EQ(test::listing(world_root()), std::vector<std::string>{"Xy12="});
    timed({"backup", WORLD_NAME});
    expect_listed_whole({original});
    EXPECT_EQ(hidden_entries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace quarn
