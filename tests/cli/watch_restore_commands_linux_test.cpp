// `quarn watch` and `quarn restore` over a sandbox home with one world of the Linux launcher; Ctrl-C as a POSIX signal.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <future>
#include <sstream>
#include <thread>

#include "cli/cli.h"
#include "support/fakes.h"
#include "support/api_fixture.h"
#include "support/wait.h"
#include "support/world_files.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// Runs commands in-process through run_cli against a sandbox home. Live world and snapshots are
// plain folders, so a test can prepare, damage and compare them directly.
class WatchAndRestoreCommands : public test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        // Whole worlds (a restore checks the snapshot first); "marker" tells them apart.
        test::write_world_files(world(), "My World");
        test::write_file(world() / "marker", "live");
    }
    // The folder is called w1 while the world is called "My World", so a command given the world's
    // name has to find the folder by more than its path.
    fs::path world() const {
        return home() / ".local" / "share" / "mcpelauncher" / "games" / "com.mojang" / "minecraftWorlds" / "w1";
    }
    fs::path backup_root() const { return home() / "Documents" / "World_Backup"; }
    // Both streams are emptied first, so each expectation sees the output of the latest run alone.
    // Anything needed from an earlier run must be copied before the next call.
    int run(const std::vector<std::string>& args, ApiServices services) {
        out_.str("");
        err_.str("");
        return run_cli(args, out_, err_, std::move(services));
    }
    std::shared_ptr<test::FakeClock> clock_ = std::make_shared<test::FakeClock>();
    std::ostringstream out_, err_;
};

// The watch runs on a thread of its own while the test waits for its first probe, interrupts it
// and collects the exit status.
TEST_F(WatchAndRestoreCommands, WatchStaysArmedUntilInterruptedThenDisarmsAndExitsZero) {
    // Both are atomic because the command's thread and the test's thread share them.
    std::atomic<int> probes{0};
    std::atomic<bool> interrupted{false};
    auto services = test::test_services(clock_);
    services.game_probe = [&] {
        ++probes;
        return false;
    };
    // Every cycle's wait lasts until the interrupt has been sent.
    clock_->on_sleep([&](double) { test::wait_until([&] { return interrupted.load(); }); });

    // A packaged task on a plain thread gives both a future for the exit status and a native
    // handle that a signal can be aimed at. The future has to be taken before the task is moved
    // into the thread.
    std::packaged_task<int()> watch([&] { return run({"watch", "My World", "--channel", "c1"}, std::move(services)); });
    std::future<int> status = watch.get_future();
    std::thread command(std::move(watch));
    // The first probe shows that the loop is running. A SIGINT that arrives while nothing catches
    // it would by default end the whole test process.
    ASSERT_TRUE(test::wait_until([&] { return probes.load() >= 1; }));
    // Ctrl-C, sent to the command's own thread (the one that waits for it).
    ASSERT_EQ(::pthread_kill(command.native_handle(), SIGINT), 0);
    // Set only after the signal is sent, which releases the wait held open in the sleep hook.
    interrupted = true;
    bool ended = status.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // The command's thread writes out_ and err_, so they are read only once it has been joined.
    command.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(status.get(), 0);
    EXPECT_EQ(err_.str(), "Auto-Pilot Armed. Scanning memory hooks...\nAuto-Pilot Disabled. System Ready.\n");
    EXPECT_EQ(out_.str(), "");
}

// Three restores in turn: one that succeeds, one whose world has no match among the live ones, and
// one whose snapshot does not exist. The later ones also show that the result of the first is left
// alone.
TEST_F(WatchAndRestoreCommands, RestorePutsTheSnapshotBackAndExitsByItsOutcome) {
    test::write_world_files(backup_root() / "My World_2024_01_05_134502", "My World");
    test::write_file(backup_root() / "My World_2024_01_05_134502" / "marker", "old");
    EXPECT_EQ(run({"restore", "My World_2024_01_05_134502"}, test::test_services(clock_)), 0);
    EXPECT_EQ(test::read_file(world() / "marker"), "old");
    // It says which world it replaced and where that went: a snapshot of its own.
    std::string kept;
    // The kept snapshot's name is not known beforehand, so it is found as the entry for the same
    // world that is not the one just restored.
    for (const auto& name : test::listing(backup_root())) {
        if (name.starts_with("My World_") && name != "My World_2024_01_05_134502") kept = name;
    }
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(test::read_file(backup_root() / kept / "marker"), "live");
    EXPECT_EQ(err_.str(),
              "Initializing Time Machine... Please wait.\nRollback Succeeded! Launch Minecraft.\nThe world it "
              "replaced, \"My World\", is kept as snapshot \"" +
                  kept + "\".\n");
    // What was restored, into which world, and what became of the world it replaced.
    EXPECT_EQ(out_.str(), "restored: My World_2024_01_05_134502\nworld: My World\nfolder: " + world().string() +
                              "\nreplaced: kept\nkept as: " + kept + "\n");

    // No live world is called "Other". The job starts, as its first status line shows, and then
    // fails with exit code 1 and no report on standard output.
    test::write_world_files(backup_root() / "Other_2024_01_05_134502", "Other");
    EXPECT_EQ(run({"restore", "Other_2024_01_05_134502"}, test::test_services(clock_)), 1);
    EXPECT_EQ(err_.str(),
              "Initializing Time Machine... Please wait.\nError: Cannot match snapshot to a current world folder.\n");
    EXPECT_EQ(out_.str(), "");
    // Still "old" from the first restore: the failed one did not touch the only live world.
    EXPECT_EQ(test::read_file(world() / "marker"), "old");

    // A name that is no snapshot: the command line says where to look, and no job starts.
    EXPECT_EQ(run({"restore", "Missing_2024_01_05_134502"}, test::test_services(clock_)), 1);
    EXPECT_EQ(err_.str(), "quarn: no snapshot named 'Missing_2024_01_05_134502' in " + backup_root().string() +
                              "; 'quarn snapshots' lists them\n");
}

// Sharing a name is not enough to be overwritten: the snapshot is tied to the folder it was made
// from.
TEST_F(WatchAndRestoreCommands, ASnapshotWhoseWorldIsGoneOverwritesNoOtherWorldAndRestoresAsANewOneWhenAsked) {
    const fs::path worlds = world().parent_path();
    test::write_world_files(worlds / "AAAAAAAAAAA=", "Survival");
    fs::remove_all(world());
    // The snapshot is made by the command itself rather than written by hand, as the refusal below
    // names the folder it came from.
    ASSERT_EQ(run({"backup", "Survival"}, test::test_services(clock_)), 0);
    // A backup prints the snapshot's name and a newline; dropping the last character leaves the
    // name. It is copied here because the next run empties out_.
    const std::string snapshot = out_.str().substr(0, out_.str().size() - 1);
    // Deleted in the game; another world of that name.
    fs::remove_all(worlds / "AAAAAAAAAAA=");
    test::write_world_files(worlds / "BBBBBBBBBBB=", "Survival");
    // Taken before both restores and compared after each, so any change to the other world would
    // show.
    const test::Tree other = test::tree_of(worlds / "BBBBBBBBBBB=");

    EXPECT_EQ(run({"restore", snapshot}, test::test_services(clock_)), 1);
    EXPECT_EQ(err_.str(),
              "quarn: the world this snapshot was made from (folder AAAAAAAAAAA=) is gone, and no other "
              "world is overwritten; 'quarn restore --as-new-world \"" +
                  snapshot + "\"' restores it as a new world\n");
    EXPECT_EQ(test::tree_of(worlds / "BBBBBBBBBBB="), other);

    // The new world gets a folder named after it, "Survival". Nothing was replaced, so the report
    // says "none" and has no "kept as" line.
    EXPECT_EQ(run({"restore", "--as-new-world", snapshot}, test::test_services(clock_)), 0);
    EXPECT_EQ(out_.str(), "restored: " + snapshot + "\nworld: Survival\nfolder: " + (worlds / "Survival").string() +
                              "\nreplaced: none\n");
    EXPECT_EQ(test::tree_of(worlds / "BBBBBBBBBBB="), other);
    EXPECT_EQ(test::read_file(worlds / "Survival" / "levelname.txt"), "Survival");
}

// The same damaged snapshot is restored twice: refused at first with the world unchanged, then let
// through by the option.
TEST_F(WatchAndRestoreCommands, ASnapshotThatFailsItsCheckIsRestoredOnlyWithAnyway) {
    // Written afresh without the "marker" file from SetUp.
    fs::remove_all(world());
    test::write_world_files(world(), "My World");
    const std::string snapshot = "My World_2024_01_05_134502";
    test::write_world_files(backup_root() / snapshot, "My World");
    // One missing database file is enough to fail the check, and the message gives its path
    // relative to the snapshot.
    fs::remove(backup_root() / snapshot / "db" / "000005.ldb");
    const test::Tree live = test::tree_of(world());

    EXPECT_EQ(run({"restore", snapshot}, test::test_services(clock_)), 1);
    EXPECT_EQ(err_.str(), "quarn: " + snapshot +
                              " failed its check: db/000005.ldb is missing; nothing was restored. 'quarn restore "
                              "--anyway \"" +
                              snapshot + "\"' restores it all the same\n");
    EXPECT_EQ(test::tree_of(world()), live);

    // The option follows the snapshot's name here, while --as-new-world came before it in the test
    // above; both orders work.
    EXPECT_EQ(run({"restore", snapshot, "--anyway"}, test::test_services(clock_)), 0);
    // The live world was written whole, so the file's absence shows that the restore replaced the
    // folder's contents instead of merging into them.
    EXPECT_FALSE(fs::exists(world() / "db" / "000005.ldb"));
    // Only this sentence is looked for, since the error stream holds other lines of the restore
    // too.
    EXPECT_NE(err_.str().find("Restored although it failed its check: db/000005.ldb is missing."), std::string::npos)
        << err_.str();
}

}  // namespace
}  // namespace quarn
