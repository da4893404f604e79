// The real `quarn` program killed (SIGKILL, as "Exit Completely" ends the desktop program) at random
// moments of a backup and of a restore, on a world of thousands of small files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "core/json.h"
#include "platform/utf8_path.h"
#include "snapshots/restore_job.h"
#include "snapshots/snapshot_notes.h"
#include "support/quarn_program.h"
#include "support/replay_seed.h"
#include "support/run_program.h"
#include "support/sandbox.h"

extern char** environ;

namespace quarn {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::Tree;
using test::tree_of;

const std::string world_name = "Big World";

// A world of `folders` folders with `files` small files each, every file its own content.
void make_world(const fs::path& world, int folders, int files, const std::string& flavour) {
    test::write_file(world / "levelname.txt", world_name);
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

// Starts the program with its output thrown away; it is killed or waited for by the caller.
pid_t start_quiet(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    pid_t pid = -1;
    int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + arguments[0]);
    return pid;
}

void kill_and_reap(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

class KilledJobsTest : public test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        env("LOCALAPPDATA", utf8_of(root() / "Local"));
        seed_ = test::replay_seed();
        random_.seed(seed_);
    }

    fs::path world_root() const {
        return root() / "Local" / "Packages" / "Microsoft.MinecraftUWP_8wekyb3d8bbwe" / "LocalState" / "games" /
               "com.mojang" / "minecraftWorlds";
    }
    fs::path world() const { return world_root() / "Xy12="; }
    fs::path backup_root() const { return home() / "Documents" / "World_Backup"; }

    test::ProgramRun quarn(const std::vector<std::string>& arguments) { return test::run_quarn(arguments); }
    // Runs the command to its end, and tells how long that took.
    Clock::duration timed(const std::vector<std::string>& arguments) {
        auto start = Clock::now();
        test::ProgramRun run = quarn(arguments);
        EXPECT_EQ(run.exit_code, 0) << run.output;
        return Clock::now() - start;
    }
    // Starts the command and kills it after a random part of `span`.
    void kill_within(const std::vector<std::string>& arguments, Clock::duration span) {
        std::uniform_int_distribution<long long> after(
            0, std::chrono::duration_cast<std::chrono::microseconds>(span).count());
        pid_t pid = start_quiet([&] {
            std::vector<std::string> all = arguments;
            all.insert(all.begin(), QUARN_CLI_PATH);
            return all;
        }());
        std::this_thread::sleep_for(std::chrono::microseconds(after(random_)));
        kill_and_reap(pid);
    }
    std::vector<std::string> listed() { return test::listed_snapshots(); }

    unsigned seed_ = 0;
    std::mt19937 random_;
};

TEST_F(KilledJobsTest, ABackupKilledAnywhereLeavesNoSnapshotThatDiffersFromTheWorld) {
    SCOPED_TRACE("seed " + std::to_string(seed_));
    make_world(world(), 40, 50, "w");  // 2000 files
    const Tree original = tree_of(world());
    // The whole job once: how long a kill may come after the start.
    Clock::duration whole = timed({"backup", world_name});

    for (int round = 0; round < 30; ++round) kill_within({"backup", world_name}, whole);

    EXPECT_EQ(tree_of(world()), original);
    std::vector<std::string> names = listed();
    ASSERT_FALSE(names.empty());
    for (const auto& name : names) EXPECT_EQ(tree_of(backup_root() / path_from_utf8(name)), original) << name;

    // Restored, the world is the one backed up; a new backup then clears what the killed ones left.
    ASSERT_EQ(quarn({"restore", names.front()}).exit_code, 0);
    EXPECT_EQ(tree_of(world()), original);
    EXPECT_EQ(test::listing(world_root()), std::vector<std::string>{"Xy12="});
    timed({"backup", world_name});
    for (const auto& entry : fs::directory_iterator(backup_root())) {
        std::string name = utf8_of(entry.path().filename());
        if (name == NOTES_FILE_NAME) continue;  // what the restore noted of the world it replaced
        EXPECT_FALSE(name.starts_with(".")) << name;
        EXPECT_EQ(tree_of(entry.path()), original) << name;
    }
}

TEST_F(KilledJobsTest, ARestoreKilledAnywhereLosesNoPlayedWorld) {
    SCOPED_TRACE("seed " + std::to_string(seed_));
    make_world(world(), 20, 25, "old");  // 500 files
    const Tree taken = tree_of(world());
    timed({"backup", world_name});
    const std::string snapshot = listed().at(0);
    // What the player has played since, kept aside to be put back before each round.
    const fs::path played_copy = root() / "played";
    make_world(played_copy, 20, 25, "new");
    test::write_file(played_copy / "db" / "only-played.txt", "played since the snapshot");
    const Tree played = tree_of(played_copy);
    fs::remove_all(world());
    fs::copy(played_copy, world(), fs::copy_options::recursive);
    Clock::duration whole = timed({"restore", snapshot});

    for (int round = 0; round < 12; ++round) {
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
    }
}

}  // namespace
}  // namespace quarn
