// The real `quarn` program killed (SIGKILL, as "Exit Completely" ends the desktop program) at random
// moments of a backup and of a restore, on a world of thousands of small files.
#include <algorithm>
#include <filesystem>

#include "cli/killed_jobs_fixture_posix.h"
#include "support/world_files.h"
#include "snapshots/file_hashes.h"
#include "snapshots/snapshot_store.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Tree;
using test::tree_of;

using test::WORLD_NAME;

// A whole world (a restore checks it first) with `folders` folders of `files` small files each,
// every file its own content.
void make_world(const fs::path& world, int folders, int files, const std::string& flavour) {
    test::write_world_files(world, WORLD_NAME);
    for (int f = 0; f < folders; ++f) {
        fs::path folder = world / "db" / ("chunk" + std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < files; ++i) {
            std::string name = std::to_string(i) + ".ldb";
            test::write_file(
                folder / name,
                flavour + name + std::string(static_cast<std::size_t>(64 + (f * 37 + i * 11) % 2000), 'k'));
        }
    }
}

class KilledJobsTest : public test::KilledJobsFixture {};

TEST_F(KilledJobsTest, ABackupKilledAnywhereLeavesNoSnapshotThatDiffersFromTheWorld) {
    SCOPED_TRACE("seed " + std::to_string(seed_));
    make_world(world(), world_files(2000) / 50, 50, "w");
    const Tree original = tree_of(world());
    // The whole job once: how long a kill may come after the start.
    test::SteadyClock::duration whole = timed({"backup", WORLD_NAME});

    const int total = rounds(30);
    for (int round = 0; round < total; ++round) kill_within({"backup", WORLD_NAME}, whole);

    EXPECT_EQ(tree_of(world()), original);
    std::vector<std::string> names = listed();
    ASSERT_FALSE(names.empty());
    for (const auto& name : names) EXPECT_EQ(tree_of(backup_root() / path_from_utf8(name)), original) << name;

    // Restored, the world is the one backed up; a new backup then clears what the killed ones left.
    ASSERT_EQ(quarn({"restore", names.front()}).exit_code, 0);
    EXPECT_EQ(tree_of(world()), original);
    EXPECT_EQ(test::listing(world_root()), std::vector<std::string>{"Xy12="});
    timed({"backup", WORLD_NAME});
    for (const auto& entry : fs::directory_iterator(backup_root())) {
        std::string name = utf8_of(entry.path().filename());
        if (name == STORE_FILE_NAME || name == HASHES_FOLDER_NAME) continue;  // what is known of each snapshot
        EXPECT_FALSE(name.starts_with(".")) << name;
        EXPECT_EQ(tree_of(entry.path()), original) << name;
    }
    report("backups killed", total);
}

TEST_F(KilledJobsTest, ARestoreKilledAnywhereLosesNoPlayedWorld) {
    SCOPED_TRACE("seed " + std::to_string(seed_));
    const int folders = world_files(500) / 25;
    make_world(world(), folders, 25, "old");
    const Tree taken = tree_of(world());
    timed({"backup", WORLD_NAME});
    const std::string snapshot = listed().at(0);
    // What the player has played since, kept aside to be put back before each round.
    const fs::path played_copy = root() / "played";
    make_world(played_copy, folders, 25, "new");
    test::write_file(played_copy / "db" / "only-played.txt", "played since the snapshot");
    const Tree played = tree_of(played_copy);
    fs::remove_all(world());
    fs::copy(played_copy, world(), fs::copy_options::recursive);
    test::SteadyClock::duration whole = timed({"restore", snapshot});

    const int total = rounds(12);
    for (int round = 0; round < total; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove_all(world());
        fs::copy(played_copy, world(), fs::copy_options::recursive);
        const std::vector<std::string> before = listed();
        kill_within({"restore", snapshot}, whole);

        // Killed: the played world is live, or parked whole; or the snapshot is in place, as asked.
        const fs::path parked = crash_recovery_path(world());
        bool live = fs::exists(world()) && tree_of(world()) == played;
        bool waiting = fs::exists(parked) && tree_of(parked) == played;
        bool restored = fs::exists(world()) && tree_of(world()) == taken;
        EXPECT_TRUE(live || waiting || restored);

        // The next restore finishes, and keeps a parked played world as a snapshot, and so the world
        // it replaces.
        // (A restore killed after it kept the replaced world has made a snapshot already.)
        const bool world_there = fs::exists(world());
        const std::vector<std::string> at_kill = listed();
        test::ProgramRun next = quarn({"restore", snapshot});
        ASSERT_EQ(next.exit_code, 0) << next.output;
        EXPECT_EQ(tree_of(world()), taken);
        EXPECT_EQ(test::listing(world_root()), std::vector<std::string>{"Xy12="});
        std::vector<std::string> after = listed();
        ASSERT_EQ(after.size(), at_kill.size() + (waiting ? 1 : 0) + (world_there ? 1 : 0));
        bool kept = false;
        for (const auto& name : after) {
            if (std::find(before.begin(), before.end(), name) != before.end()) continue;
            kept = kept || tree_of(backup_root() / path_from_utf8(name)) == played;
        }
        EXPECT_TRUE(kept) << "the played world is among the snapshots made since the round began";
        expect_listed_whole({taken, played});
        expect_store_readable();
        ASSERT_FALSE(HasFailure());
        // The round's snapshots go again, so that a long run compares a list of the same length.
        for (const auto& name : after) {
            if (std::find(before.begin(), before.end(), name) == before.end()) {
                fs::remove_all(backup_root() / path_from_utf8(name));
            }
        }
    }
    report("restores killed", total);
}

}  // namespace
}  // namespace quarn
