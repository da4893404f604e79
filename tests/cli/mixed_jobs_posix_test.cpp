// Processes of every kind on the same world at once (backups, a restore, an export, a rename, a pin,
// a delete for good), some of them killed at random moments: nothing listed is ever less than the
// world it was made from, no world is lost, and the store beside the snapshots stays readable.
#include <algorithm>
#include <filesystem>

#include "cli/killed_jobs_fixture_posix.h"
#include "support/zip_reader.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Tree;
using test::tree_of;

using test::WORLD_NAME;
const std::string OTHER_NAME = "Other World";

class MixedJobsTest : public test::KilledJobsFixture {
protected:
    fs::path other_world() const { return world_root() / "Ab34="; }

    // One of the listed snapshots, at random.
    std::string any_of(const std::vector<std::string>& names) {
        std::uniform_int_distribution<std::size_t> pick(0, names.size() - 1);
        return names[pick(random_)];
    }
    // Each round's processes: every kind of job, most of them on the same world's snapshots.
    std::vector<std::vector<std::string>> round_of_jobs(int round) {
        const std::vector<std::string> names = listed();
        return {{"backup", WORLD_NAME},
                {"backup", WORLD_NAME},
                {"backup", OTHER_NAME},
                {"restore", any_of(names)},
                {"export", any_of(names)},
                {"rename", any_of(names), "Renamed " + std::to_string(round)},
                {"call", "pin_snapshot", Json(any_of(names)).dump()},
                {"delete", any_of(names), "--for-good"}};
    }
    // Starts the round's jobs at once and kills about a third of them, each at a random moment of
    // `span`; the others run to their end, which is a success or a refusal, never a crash.
    void run_round(const std::vector<std::vector<std::string>>& jobs, test::SteadyClock::duration span) {
        struct Started {
            pid_t pid;
            std::string what;
            std::optional<test::SteadyClock::time_point> kill_at;
        };
        std::vector<Started> started;
        std::bernoulli_distribution killed(1.0 / 3.0);
        const auto start = test::SteadyClock::now();
        for (auto arguments : jobs) {
            std::string what = arguments.front() + " " + (arguments.size() > 1 ? arguments[1] : "");
            arguments.insert(arguments.begin(), QUARN_CLI_PATH);
            std::optional<test::SteadyClock::time_point> kill_at;
            if (killed(random_)) kill_at = start + any_moment_of(span);
            started.push_back({test::start_quiet(arguments), what, kill_at});
        }
        for (const auto& job : started) {
            if (!job.kill_at) continue;
            std::this_thread::sleep_until(*job.kill_at);
            if (test::kill_and_reap(job.pid)) ++killed_;
        }
        // The jobs of one world wait for each other, so on a loaded machine the last may end long
        // after the first: a hang is two minutes in which none of them ends.
        std::vector<const Started*> running;
        for (const auto& job : started) {
            if (!job.kill_at) running.push_back(&job);
        }
        auto deadline = test::SteadyClock::now() + std::chrono::seconds(120);
        while (!running.empty()) {
            const Started& job = *running.front();
            std::optional<int> ended = test::wait_for_end(job.pid, std::min(deadline, test::SteadyClock::now()));
            if (ended) {
                EXPECT_TRUE(*ended == 0 || *ended == 1) << job.what << " ended with " << *ended;
                running.erase(running.begin());
                deadline = test::SteadyClock::now() + std::chrono::seconds(120);
            } else if (test::SteadyClock::now() > deadline) {
                for (const Started* hung : running) {
                    test::kill_and_reap(hung->pid);
                    ADD_FAILURE() << hung->what << " had not ended two minutes after the last job ended";
                }
                running.clear();
            } else {
                std::rotate(running.begin(), running.begin() + 1, running.end());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    // Every export beside the snapshots is a whole archive.
    void expect_exports_whole() {
        for (const auto& entry : fs::directory_iterator(backup_root())) {
            std::string name = utf8_of(entry.path().filename());
            if (name.starts_with(".") || !name.ends_with(".mcworld")) continue;
            EXPECT_NO_THROW(test::read_zip(entry.path(), test::ZipData::skipped)) << name;
        }
    }
};

TEST_F(MixedJobsTest, EveryKindOfJobOnOneWorldAtOnceSomeKilledLeavesEveryListedSnapshotWhole) {
    test::NoTrashFolder no_trash;
    if (no_trash.path().empty()) GTEST_SKIP() << "no /dev/shm here";
    use_backup_root(no_trash.path());
    test::make_world(world(), WORLD_NAME, world_files(200), "w");
    test::make_world(other_world(), OTHER_NAME, 50, "o");
    const Tree original = tree_of(world());
    const Tree other = tree_of(other_world());
    ASSERT_EQ(quarn({"settings", "set", "smart_storage", "3"}).exit_code, 0);
    timed({"backup", WORLD_NAME});
    timed({"backup", OTHER_NAME});
    // One round with no kill: how long a round takes here, and so when a kill may come.
    const auto start = test::SteadyClock::now();
    run_round(round_of_jobs(0), {});
    const test::SteadyClock::duration span = test::SteadyClock::now() - start;

    const int total = rounds(6);
    for (int round = 1; round <= total; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_FALSE(listed().empty());
        run_round(round_of_jobs(round), span);
        expect_listed_whole({original, other});
        expect_store_readable();
        expect_exports_whole();
        EXPECT_TRUE(live_or_parked(world()) == original) << "the world is lost or less than it was";
        EXPECT_TRUE(live_or_parked(other_world()) == other) << "the other world is lost or less than it was";
        ASSERT_FALSE(HasFailure());
    }

    // Restores run to their end put each world in place with nothing parked beside it, and a
    // backup clears what the killed jobs left out of sight.
    for (const std::string& level_name : {WORLD_NAME, OTHER_NAME}) {
        std::string snapshot;
        for (const auto& name : listed()) {
            if (test::read_file(backup_root() / path_from_utf8(name) / "levelname.txt") == level_name) snapshot = name;
        }
        if (snapshot.empty()) {
            timed({"backup", level_name});
            snapshot = listed().at(0);
        }
        timed({"restore", snapshot});
    }
    EXPECT_EQ(tree_of(world()), original);
    EXPECT_EQ(tree_of(other_world()), other);
    EXPECT_EQ(test::listing(world_root()).size(), 2u);
    timed({"backup", WORLD_NAME});
    expect_listed_whole({original, other});
    EXPECT_EQ(hidden_entries(), std::vector<std::string>{});
    report("mixed jobs", total);
}

}  // namespace
}  // namespace quarn
