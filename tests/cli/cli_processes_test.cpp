/*
 * Runs real quarn processes against one sandbox and judges them by exit code, output and what is
 * left on disk. It checks that jobs on one world take turns, that the shared settings file loses
 * no count, and that pruning and renaming leave alone a world another process is working on. Each
 * test lays out worlds, settings or snapshot folders before it starts a program. Contention comes
 * from run_together, which releases a batch of runs at one moment, or from start_job_elsewhere,
 * which keeps a lock-holding process alive until the test resets it.
 */
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "core/json.h"
#include "platform/utf8_path.h"
#include "support/child_process.h"
#include "support/run_program.h"
#include "support/sandbox.h"
#include "support/status_lines.h"
#include "support/world_files.h"
#include "support/wait.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// Several real `quarn` programs at once on one settings folder and one backup root.
class CliProcessesTest : public test::SandboxTest {
protected:
    // 300 files of 16 KiB come to about 4.7 MiB per world. The first test also uses the number to
    // check that a copy is complete.
    static constexpr int FILES_PER_WORLD = 300;

    // Child programs find their folders through the environment, so this must be set before the
    // first one starts.
    void SetUp() override {
        SandboxTest::SetUp();
        env("LOCALAPPDATA", utf8_of(root() / "Local"));
    }

    fs::path config_file() const { return root() / "Local" / "QUARN_Backup_Tavorin" / "config.json"; }
    fs::path backup_root() const { return home() / "Documents" / "World_Backup"; }

    // The folder and the world's name are separate on purpose: "Xy12=" holds "Sky Farm", and the
    // commands address it by name.
    void add_world(const std::string& folder, const std::string& name) {
        fs::path world = root() / "Local" / "Packages" / "Microsoft.MinecraftUWP_8wekyb3d8bbwe" / "LocalState" /
                         "games" / "com.mojang" / "minecraftWorlds" / folder;
        test::write_world_files(world, name);
        // Enough files that two copies at once overlap.
        for (int i = 0; i < FILES_PER_WORLD; ++i) {
            test::write_file(world / "db" / (std::to_string(i) + ".ldb"), std::string(16 * 1024, 'w'));
        }
    }

    // Keys not given keep the values of default_record, so {"smart_storage": 1} leaves
    // analytics_saves at 40. The whole file is replaced, so call it before any program runs.
    void write_settings(const Json& changes) {
        Json record = default_record();
        record.update(changes);
        test::write_file(config_file(), record.dump(4));
    }

    // The save count starts at 40, not 0, so a run that began again from nothing shows up in the
    // total.
    static Json default_record() { return Json{{"channel_id", ""}, {"smart_storage", 5}, {"analytics_saves", 40}}; }

    Json settings() const { return Json::parse(test::read_file(config_file())); }

    // Starts one `quarn` per argument list, all released at the same moment, and waits for all.
    static std::vector<test::ProgramRun> run_together(const std::vector<std::vector<std::string>>& runs) {
        // A future, not a std::latch: MinGW-w64's GCC 12 can miss the wake-up of an atomic wait.
        std::promise<void> go;
        // Each thread gets its own copy of the shared future, so one set_value releases them all.
        std::shared_future<void> start = go.get_future().share();
        std::vector<std::future<test::ProgramRun>> running;
        for (std::vector<std::string> arguments : runs) {
            arguments.insert(arguments.begin(), QUARN_CLI_PATH);
            // With the default launch policy a run could be deferred until get(), and the programs
            // would then go one by one instead of overlapping.
            running.push_back(std::async(std::launch::async, [start, arguments] {
                start.wait();
                return test::run_program(arguments);
            }));
        }
        go.set_value();
        std::vector<test::ProgramRun> results;
        // Results come in the order of the argument lists, not the order in which the programs
        // ended.
        for (auto& run : running) results.push_back(run.get());
        return results;
    }

    std::vector<std::string> snapshots() const { return test::backup_listing(backup_root()); }

    static test::ProgramRun quarn(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), QUARN_CLI_PATH);
        return test::run_program(arguments);
    }

    // Another program's job on the world with this safe name, until `job` is reset (killed).
    void start_job_elsewhere(std::optional<test::ChildProcess>& job, const std::string& key) {
        // The key is part of the file's name, so holders of different worlds do not answer for
        // each other.
        fs::path ready = root() / ("ready " + key);
        fs::path locks = root() / "Local" / "QUARN_Backup_Tavorin" / "locks";
        // The lock folder must be the one the quarn programs use, or the holder would block
        // nobody. The path is given twice: as the program to start and as its first argument.
        job.emplace(QUARN_LOCK_HOLDER_PATH,
                    std::vector<std::string>{QUARN_LOCK_HOLDER_PATH, locks.string(), key, ready.string()});
        // Without this wait a test could start quarn before the lock is held. A failed ASSERT
        // returns from this helper only, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to
        // stop as well.
        ASSERT_TRUE(test::wait_until([&] { return fs::exists(ready); })) << "the lock holder never held " << key;
    }
};

TEST_F(CliProcessesTest, TwoBackupsOfOneWorldRunOneAfterTheOther) {
    add_world("Xy12=", "Sky Farm");
    // A limit of one makes the order visible: whichever backup runs second finds one snapshot too
    // many.
    write_settings({{"smart_storage", 1}});

    std::vector<test::ProgramRun> runs = run_together({{"backup", "Sky Farm"}, {"backup", "Sky Farm"}});

    // One after the other: the second one's retention removes the first one's snapshot. The one
    // that waits says so, unless the first had ended before it looked.
    std::vector<std::string> made;
    // Either process may go first, so the endings are compared without order, while two equal ones
    // would still count as two.
    std::multiset<std::string> ends;
    for (const auto& run : runs) {
        EXPECT_EQ(run.exit_code, 0) << run.output;
        std::vector<std::string> lines = test::lines_of(run.output);
        if (lines.size() > 1 && lines[1] == "Waiting for another job on this world to end...") {
            EXPECT_EQ(lines[1], "Waiting for another job on this world to end...");
            // With the waiting line gone both outputs have one layout: opening line, snapshot
            // name, success line, details.
            lines.erase(lines.begin() + 1);
        }
        // The lines are indexed up to 2 below, so a shorter output has to end the test here.
        ASSERT_GE(lines.size(), 3u) << run.output;
        EXPECT_EQ(lines[0], "Direct Snapshot Engine Active...");
        // The success line, and below it what the job adds.
        std::string end = lines[2];
        for (std::size_t i = 3; i < lines.size(); ++i) end += " | " + lines[i];
        ends.insert(end);
        made.push_back(lines[1]);
    }
    EXPECT_EQ(ends, (std::multiset<std::string>{
                        "Snapshot Saved! | " + test::saved_here_detail(),
                        "Snapshot Saved! | " + test::saved_here_detail("Removed 1 older snapshot.")}));
    EXPECT_NE(made[0], made[1]) << "each names the folder it made";
    std::vector<std::string> left = snapshots();
    ASSERT_EQ(left.size(), 1u) << testing::PrintToString(left);
    EXPECT_TRUE(left[0] == made[0] || left[0] == made[1]) << left[0] << " was made by neither";
    EXPECT_TRUE(left[0].starts_with("Sky Farm_20")) << left[0];
    // The padding, and CURRENT, the manifest, two tables and the log of a whole database.
    EXPECT_EQ(test::listing(backup_root() / path_from_utf8(left[0]) / "db").size(), FILES_PER_WORLD + 5u);
    // 40 at the start plus two saves; an update lost between the processes would leave 41.
    EXPECT_EQ(settings()["analytics_saves"], 42);
}

TEST_F(CliProcessesTest, TenProcessesBackingUpTenWorldsCountEverySave) {
    // Every run has a world of its own, so what they contend for is the settings file and the
    // backup root.
    constexpr int worlds = 10;
    std::vector<std::vector<std::string>> backups;
    for (int i = 0; i < worlds; ++i) {
        std::string name = "World " + std::to_string(i);
        add_world("w" + std::to_string(i), name);
        backups.push_back({"backup", name});
    }
    write_settings({{"smart_storage", 5}});

    std::vector<test::ProgramRun> runs = run_together(backups);

    for (const auto& run : runs) EXPECT_EQ(run.exit_code, 0) << run.output;
    // 40 + 10 = 50. Two programs that read the same count and both wrote it back would end below
    // that.
    EXPECT_EQ(settings()["analytics_saves"], 40 + worlds);
    // Only a lower bound, because how many folders are still being filled when a job prunes
    // depends on timing.
    EXPECT_GE(snapshots().size(), 5u) << "retention keeps the limit, and spares what other jobs still fill";
}

// The desktop program filling a Castle snapshot while a script's backup of another world prunes.
TEST_F(CliProcessesTest, RetentionSparesTheFoldersOfAJobInAnotherProcess) {
    add_world("Xy12=", "Sky Farm");
    write_settings({{"smart_storage", 1}});
    // With a limit of 1 the older folder of both Castle and Meadow is due for removal. Only the
    // lock on Castle makes the difference between them.
    fs::create_directories(backup_root() / "Castle_2024_01_05_134502" / "db");
    fs::create_directories(backup_root() / "Castle_2023_01_05_134502");
    fs::create_directories(backup_root() / "Meadow_2023_01_05_134502");
    fs::create_directories(backup_root() / "Meadow_2024_01_05_134502");
    std::optional<test::ChildProcess> castle_job;
    ASSERT_NO_FATAL_FAILURE(start_job_elsewhere(castle_job, "Castle"));

    test::ProgramRun run = quarn({"backup", "Sky Farm"});

    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(fs::is_directory(backup_root() / "Castle_2024_01_05_134502" / "db"));
    EXPECT_TRUE(fs::is_directory(backup_root() / "Castle_2023_01_05_134502"));
    EXPECT_FALSE(fs::exists(backup_root() / "Meadow_2023_01_05_134502")) << "nobody works on Meadow";
    castle_job.reset();
    // Pruning happens as part of a backup, so it takes another one to remove the Castle folder
    // that is now free.
    EXPECT_EQ(quarn({"backup", "Sky Farm"}).exit_code, 0);
    // Each world keeps its newest snapshot.
    EXPECT_EQ(snapshots().size(), 3u) << testing::PrintToString(snapshots());
    EXPECT_FALSE(fs::exists(backup_root() / "Castle_2023_01_05_134502"));
}

TEST_F(CliProcessesTest, RenameIsRefusedWhileAnotherProcessWorksOnTheWorld) {
    fs::create_directories(backup_root() / "Castle_2024_01_05_134502");
    std::optional<test::ChildProcess> castle_job;
    // The key is the part of the snapshot's name before its time stamp, which ties the lock to the
    // folder renamed below.
    ASSERT_NO_FATAL_FAILURE(start_job_elsewhere(castle_job, "Castle"));

    test::ProgramRun refused = quarn({"rename", "Castle_2024_01_05_134502", "Keep"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.output, "quarn: not renamed: a backup, restore or export of that world is running\n");
    EXPECT_EQ(quarn({"rename", "Castle_2024_01_05_134502", "Keep"}).exit_code, 1) << "a look takes nothing away";
    castle_job.reset();  // that program ended without letting go
    EXPECT_EQ(quarn({"rename", "Castle_2024_01_05_134502", "Keep"}).exit_code, 0);
    // Only the world part of the name changes; the time stamp stays.
    EXPECT_TRUE(fs::is_directory(backup_root() / "Keep_2024_01_05_134502"));
}

}  // namespace
}  // namespace quarn
