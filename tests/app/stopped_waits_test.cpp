// Every wait of the jobs ends when its stop is asked, and the job ends with what it owes: no
// further wait, no snapshot passed off as made, nothing half-written.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <set>

#include "platform/file_ops.h"
#include "snapshots/snapshot_names.h"
#include "support/held_file.h"
#include "support/api_fixture.h"
#include "support/wait.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::AUTO_PILOT_ARMED;
using test::BACKUP_SAVED;
using test::BACKUP_STARTED;
using test::BACKUP_STOPPED;
using test::BACKUP_SYNCED;
using test::GAME_CLOSED;
using test::GAME_DETECTED;
using test::LOAD_ANALYTICS;
using test::PageEvent;
using test::REFRESH_ARCHIVES;
using test::RESET_ACTIONS;
using test::status_event;
using test::WAITING_FOR_JOB;

// A gateway that never answers, counting the attempts.
class SilentGateway final : public HttpClient {
public:
    std::optional<long> post_json(const HttpPost&) override {
        ++posts;
        return std::nullopt;
    }
    std::atomic<int> posts{0};
};

class StoppedWaitsTest : public test::ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        world_ = root() / "worlds" / "w";
        test::write_file(world_ / "levelname.txt", "W");
        test::write_file(world_ / "db" / "000005.ldb", std::string(10'000, 'd'));
        publish_world("W", world_);
    }

    // The Api, whose game answers the probes in turn (the last answer repeating).
    void start(std::vector<bool> game) {
        services_.http = gateway_;
        services_.gateway_url = "https://127.0.0.1:1/api/notify";  // never reached: the client is the fake
        services_.game_probe = [this, game] {
            std::size_t n = probes_++;
            return game.at(std::min(n, game.size() - 1));
        };
        api();
    }
    void arm() {
        api().toggle_auto_pilot(true, "W", "");
        ASSERT_TRUE(test::wait_until([&] { return api().workers().running() == 0; }));
    }
    std::set<std::string> snapshots() const {
        if (!fs::exists(backup_root())) return {};
        std::vector<std::string> names = test::backup_listing(backup_root());
        return std::set<std::string>(names.begin(), names.end());
    }
    std::string snapshot_now() const { return snapshot_folder_name("W", clock_->now()); }

    fs::path world_;
    std::shared_ptr<SilentGateway> gateway_ = std::make_shared<SilentGateway>();
    std::atomic<std::size_t> probes_{0};
};

TEST_F(StoppedWaitsTest, AStopDuringAnyWaitEndsItAtOnceAndTheJobOwesNoMore) {
    struct Case {
        const char* wait;
        std::size_t stopped_sleep;   // which sleep the stop arrives in (from 1)
        std::function<void()> run;   // starts the job and waits for it
        std::vector<double> sleeps;  // all there were: none after the stopped one
        std::vector<PageEvent> events;
        std::function<void()> left;  // what stays behind
    };
    std::string taken;         // a folder of the same name, made before the job
    bool unavailable = false;  // this system cannot make the case's wait
    const std::vector<Case> cases = {
        {"a copy retry",
         1,
         [&] {
             test::HeldFile held(world_ / "db" / "000005.ldb");
             // Without root, Linux offers no way to hold a file busy.
             if (!held.holding()) return void(unavailable = true);
             backup("W");
         },
         {3},
         {BACKUP_STARTED, BACKUP_STOPPED, RESET_ACTIONS},
         [&] {
             // The half copy is gone, and nothing was counted.
             EXPECT_EQ(snapshots(), std::set<std::string>{});
             EXPECT_EQ(api().load_config().at("analytics_saves"), 0);
         }},
        {"the wait for a free name",
         1,
         [&] {
             taken = snapshot_now();
             test::write_file(backup_root() / taken / "level.dat", "someone else's");
             backup("W");
         },
         {1},
         {BACKUP_STARTED, BACKUP_STOPPED, RESET_ACTIONS},
         [&] {
             EXPECT_EQ(snapshots(), std::set<std::string>{taken});
             EXPECT_EQ(api().load_config().at("analytics_saves"), 0);
         }},
        {"the gateway's wait between attempts",
         1,
         [&] { backup("W", "B"); },
         {15},
         {BACKUP_STARTED, BACKUP_SYNCED, REFRESH_ARCHIVES, LOAD_ANALYTICS, RESET_ACTIONS},
         [&] {
             // The snapshot is whole and counted; the notice was given up after its one attempt.
             EXPECT_EQ(snapshots().size(), 1u);
             EXPECT_EQ(api().load_config().at("analytics_saves"), 1);
             EXPECT_EQ(gateway_->posts.load(), 1);
         }},
        {"the Auto-Pilot's wait between cycles",
         1,
         [&] { arm(); },
         {5},
         {AUTO_PILOT_ARMED, GAME_DETECTED},
         [&] {
             // The session still open is not counted.
             EXPECT_EQ(probes_.load(), 1u);
             EXPECT_EQ(api().load_config().value("analytics_playtime_sec", Json(0)), 0);
         }},
        {"the close sequence's confirmation",
         2,
         [&] {
             api().save_raw_config(Json{{"ignore_launches", false}});
             arm();
         },
         {5, 2},
         {AUTO_PILOT_ARMED, GAME_DETECTED},
         [&] {
             // The game was not probed again, and the session not counted.
             EXPECT_EQ(probes_.load(), 2u);
             EXPECT_EQ(api().load_config().value("analytics_playtime_sec", Json(0)), 0);
         }},
        {"the save flush before the snapshot",
         3,
         [&] {
             api().save_raw_config(Json{{"ignore_launches", false}});
             arm();
         },
         {5, 2, 5},
         {AUTO_PILOT_ARMED, GAME_DETECTED, LOAD_ANALYTICS, GAME_CLOSED},
         [&] {
             // The session was counted before the wait; no snapshot was asked for after it.
             EXPECT_DOUBLE_EQ(api().load_config().at("analytics_playtime_sec").get<double>(), 7.0);
             EXPECT_EQ(snapshots(), std::set<std::string>{});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wait);
        remove_tree(backup_root());
        fs::remove(locations().config_file);
        start_afresh();
        gateway_ = std::make_shared<SilentGateway>();
        probes_ = 0;
        start({true, false});
        clock_->stop_during_sleep(c.stopped_sleep);
        unavailable = false;
        c.run();
        if (unavailable) {
            end_api();
            continue;
        }
        EXPECT_EQ(clock_->sleeps(), c.sleeps);
        EXPECT_EQ(window_->events(), c.events);
        c.left();
        end_api();
    }
}

TEST_F(StoppedWaitsTest, WhileTheNoticeWaitsForTheGatewayTheWorldIsFreeForOtherJobs) {
    start({false});
    const std::string made = snapshot_now();
    std::vector<bool> renamed;
    clock_->on_sleep([&](double) {
        if (renamed.empty()) renamed.push_back(api().rename_archive(made, "Renamed"));
    });
    backup("W", "B");
    EXPECT_EQ(renamed, std::vector<bool>{true});
    EXPECT_EQ(clock_->sleeps(), (std::vector<double>{15, 15, 15, 15}));
    EXPECT_EQ(snapshots(), std::set<std::string>{"Renamed" + made.substr(made.find('_'))});
    EXPECT_EQ(window_->events().at(1), BACKUP_SYNCED);
}

TEST_F(StoppedWaitsTest, TheEndOfTheApiEndsAJobsWaitForItsWorldsLock) {
    start({false});
    // Held as another process would hold it, through the same lock folder.
    std::optional<JobLocks> other(std::in_place, locations().config_dir / "locks");
    std::optional<JobLocks::Hold> held(std::in_place, *other, "W");
    api().trigger_backup("W", "");
    ASSERT_TRUE(test::wait_until([&] {
        return window_->events() == std::vector<PageEvent>{BACKUP_STARTED, WAITING_FOR_JOB};
    }));

    auto ending = std::async(std::launch::async, [&] { end_api(); });
    bool ended = ending.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    held.reset();  // lets a job that missed its stop go on, so that a failure does not hang
    ending.wait();
    ASSERT_TRUE(ended) << "the Api's end waited for the lock";
    EXPECT_EQ(
        window_->events(),
        (std::vector<PageEvent>{BACKUP_STARTED, WAITING_FOR_JOB,
                                status_event("Error: stopped while waiting for a lock", "--danger"), RESET_ACTIONS}));
    EXPECT_EQ(snapshots(), std::set<std::string>{});
}

}  // namespace
}  // namespace quarn
