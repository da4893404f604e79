#pragma once
// The real `quarn` program killed (SIGKILL, as "Exit Completely" ends the desktop program) at random
// moments, and what the kills leave checked: every listed snapshot whole, no world lost, the store
// beside the snapshots readable. The seed is printed; QUARN_TEST_SEED replays it, and
// QUARN_KILL_ROUNDS and QUARN_KILL_FILES make the long runs of scripts/kill-runs.sh.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "platform/utf8_path.h"
#include "snapshots/restore_job.h"
#include "support/environment.h"
#include "support/replay_seed.h"
#include "support/quarn_program.h"
#include "support/run_program.h"
#include "support/sandbox.h"
#include "support/world_files.h"

extern char** environ;

namespace quarn::test {

using SteadyClock = std::chrono::steady_clock;

// The display name of the world that the kill tests back up, restore and delete snapshots of.
inline const std::string WORLD_NAME = "Big World";

// Starts the program with its output thrown away; the caller kills it or waits for its end.
inline pid_t start_quiet(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    pid_t pid = -1;
    int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + arguments[0]);
    return pid;
}

// How the process ended: its exit code, or minus the signal that ended it; nothing while it still
// runs at the deadline.
inline std::optional<int> wait_for_end(pid_t pid, SteadyClock::time_point deadline) {
    for (;;) {
        int status = 0;
        pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        if (ended < 0 && errno != EINTR) return -1;
        if (SteadyClock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Kills the process and reaps it; true when it was still running, so the kill cut it short.
inline bool kill_and_reap(pid_t pid) {
    int status = 0;
    bool running = ::waitpid(pid, &status, WNOHANG) == 0;
    if (running) ::kill(pid, SIGKILL);
    while (running && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return running;
}

// A whole world named `level_name` (level.dat and a database its check accepts) and `files` more
// small files in folders of 50, each file's bytes its own.
inline void make_world(const std::filesystem::path& world, const std::string& level_name, int files,
                       const std::string& flavour) {
    write_world_files(world, level_name);
    for (int i = 0; i < files; ++i) {
        std::string name = std::to_string(i) + ".ldb";
        write_file(world / "db" / ("chunk" + std::to_string(i / 50)) / name,
                   flavour + name + std::string(static_cast<std::size_t>(64 + (i * 37) % 2000), 'k'));
    }
}

// A number from the environment (the long runs), or `otherwise`.
inline int number_from_environment(const std::string& name, int otherwise) {
    std::optional<std::string> given = get_environment(name);
    return given && !given->empty() ? std::stoi(*given) : otherwise;
}

// A folder on a system mount (/dev/shm), where the desktop's trash does not reach: there `quarn
// delete --for-good` deletes for good. Removed with all it holds.
class NoTrashFolder {
public:
    NoTrashFolder() {
        std::error_code error;
        if (!std::filesystem::is_directory("/dev/shm", error)) return;
        char pattern[] = "/dev/shm/quarn-test-XXXXXX";
        if (::mkdtemp(pattern)) path_ = pattern;
    }
    NoTrashFolder(const NoTrashFolder&) = delete;
    NoTrashFolder& operator=(const NoTrashFolder&) = delete;
    ~NoTrashFolder() {
        if (path_.empty()) return;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, error);
        }
        std::filesystem::remove_all(path_, error);
    }
    const std::filesystem::path& path() const { return path_; }  // empty when none could be made

private:
    std::filesystem::path path_;
};

class KilledJobsFixture : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        env("LOCALAPPDATA", utf8_of(root() / "Local"));
        seed_ = replay_seed();
        random_.seed(seed_);
    }

    std::filesystem::path world_root() const {
        return root() / "Local" / "Packages" / "Microsoft.MinecraftUWP_8wekyb3d8bbwe" / "LocalState" / "games" /
               "com.mojang" / "minecraftWorlds";
    }
    std::filesystem::path world() const { return world_root() / "Xy12="; }
    std::filesystem::path backup_root() const {
        return custom_root_.empty() ? home() / "Documents" / "World_Backup" : custom_root_;
    }
    // The snapshots go to `folder` from here on.
    void use_backup_root(const std::filesystem::path& folder) {
        ProgramRun run = quarn({"settings", "set", "custom_path", utf8_of(folder)});
        ASSERT_EQ(run.exit_code, 0) << run.output;
        custom_root_ = folder;
    }

    // The rounds of a test: its own few, or as many as QUARN_KILL_ROUNDS asks for.
    static int rounds(int otherwise) { return number_from_environment("QUARN_KILL_ROUNDS", otherwise); }
    // The small files of a test's world: its own few, or as many as QUARN_KILL_FILES asks for.
    static int world_files(int otherwise) { return number_from_environment("QUARN_KILL_FILES", otherwise); }

    ProgramRun quarn(const std::vector<std::string>& arguments) { return run_quarn(arguments); }
    // Runs the command to its end, and tells how long that took.
    SteadyClock::duration timed(const std::vector<std::string>& arguments) {
        auto start = SteadyClock::now();
        ProgramRun run = quarn(arguments);
        EXPECT_EQ(run.exit_code, 0) << run.output;
        return SteadyClock::now() - start;
    }
    // A moment within `span` from now, at random.
    SteadyClock::duration any_moment_of(SteadyClock::duration span) {
        std::uniform_int_distribution<long long> after(
            0, std::chrono::duration_cast<std::chrono::microseconds>(span).count());
        return std::chrono::microseconds(after(random_));
    }
    // Starts the command and kills it after a random part of `span`; true when it was cut short.
    // A run that ended before its kill shortens `span` to that moment: a first run's cold start, or
    // a wait for the next second's snapshot name, would otherwise put most kills after the end.
    bool kill_within(std::vector<std::string> arguments, SteadyClock::duration& span) {
        arguments.insert(arguments.begin(), QUARN_CLI_PATH);
        pid_t pid = start_quiet(arguments);
        SteadyClock::duration moment = any_moment_of(span);
        std::this_thread::sleep_for(moment);
        bool cut_short = kill_and_reap(pid);
        if (cut_short) {
            ++killed_;
        } else {
            span = std::max<SteadyClock::duration>(moment, std::chrono::milliseconds(1));
        }
        return cut_short;
    }

    std::vector<std::string> listed() { return listed_snapshots(); }
    // The catalogue's entries with their notes, as the page gets them.
    Json archives() {
        ProgramRun run = quarn({"--json", "call", "get_archives_data"});
        EXPECT_EQ(run.exit_code, 0) << run.output;
        return Json::parse(run.output).at("result");
    }

    // Every listed snapshot holds, file by file, one of the worlds it can have been made from.
    void expect_listed_whole(const std::vector<Tree>& made_from) {
        for (const auto& name : listed()) {
            Tree held = tree_of(backup_root() / path_from_utf8(name));
            ++compared_;
            bool whole = std::find(made_from.begin(), made_from.end(), held) != made_from.end();
            EXPECT_TRUE(whole) << name << " holds " << held.size() << " entries, none of the worlds it was made from";
        }
    }
    // The store beside the snapshots: every file of it reads as JSON.
    void expect_store_readable() {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(backup_root(), error)) {
            std::string name = utf8_of(entry.path().filename());
            if (!name.starts_with(".quarn") || !name.ends_with(".json") || !entry.is_regular_file()) continue;
            std::string bytes = read_file(entry.path());
            EXPECT_TRUE(Json::accept(bytes)) << name << " cannot be read: " << bytes.substr(0, 200);
        }
    }
    // What killed jobs left out of the catalogue's sight in the backup root (the store aside).
    std::vector<std::string> hidden_entries() {
        std::vector<std::string> hidden;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(backup_root(), error)) {
            std::string name = utf8_of(entry.path().filename());
            if (name.starts_with(".") && !name.starts_with(".quarn")) hidden.push_back(name);
        }
        return hidden;
    }
    // The world as it is in its folder, or parked by a restore cut short; nothing when neither is there.
    std::optional<Tree> live_or_parked(const std::filesystem::path& world_folder) {
        if (std::filesystem::exists(world_folder)) return tree_of(world_folder);
        if (std::filesystem::exists(crash_recovery_path(world_folder)))
            return tree_of(crash_recovery_path(world_folder));
        return std::nullopt;
    }

    // One line for the long runs' report.
    void report(const std::string& what, int rounds_run) {
        std::cout << what << ": " << rounds_run << " rounds, " << killed_ << " cut short by a kill, " << compared_
                  << " listed snapshots compared file by file, seed " << seed_
                  << (HasFailure() ? ", FAILED" : ", all whole") << std::endl;
    }

    unsigned seed_ = 0;
    std::mt19937 random_;
    int killed_ = 0;
    int compared_ = 0;

private:
    std::filesystem::path custom_root_;
};

}  // namespace quarn::test
