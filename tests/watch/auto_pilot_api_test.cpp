// Auto-Pilot through the bridge object: the switch, its loop thread, and what the loop leaves to others.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "platform/utf8_path.h"
#include "snapshots/backup_job.h"
#include "support/api_fixture.h"
#include "support/wait.h"
#include "support/world_files.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::AUTO_PILOT_ARMED;
using test::AUTO_PILOT_DISABLED;
using test::GAME_CLOSED;
using test::GAME_DETECTED;
using test::LOAD_ANALYTICS;
using test::RESET_ACTIONS;
using test::WORLD_NOT_FOUND;

// Holds every thread that sleeps on the fake clock until the test opens it.
class SleepGate {
public:
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --waiting_;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    mutable std::mutex mutex_;  // guards open_ and waiting_
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

// The game as a numbered script of probes, answered on whichever loop thread asks.
class ScriptedGame {
public:
    // answer(n) is the reply to the n-th probe (from 1); it may act on the Api as well.
    explicit ScriptedGame(std::function<bool(int)> answer) : answer_(std::move(answer)) {}
    bool probe() {
        int n;
        {
            std::lock_guard lock(mutex_);
            n = ++probes_;
        }
        return answer_(n);
    }
    int probes() const {
        std::lock_guard lock(mutex_);
        return probes_;
    }

private:
    std::function<bool(int)> answer_;
    mutable std::mutex mutex_;  // guards probes_
    int probes_ = 0;
};

// The gateway as far as the loop's backup request reaches it: every notice is answered 200.
class RecordingGateway final : public HttpClient {
public:
    std::optional<long> post_json(const HttpPost& request) override {
        std::lock_guard lock(mutex_);
        bodies_.push_back(request.body);
        return 200;
    }
    std::vector<std::string> bodies() const {
        std::lock_guard lock(mutex_);
        return bodies_;
    }

private:
    mutable std::mutex mutex_;  // guards bodies_
    std::vector<std::string> bodies_;
};

class AutoPilotApiTest : public test::ApiTest {
protected:
    // Builds the Api with a game that answers by `answer`.
    void start(std::function<bool(int)> answer) {
        game_ = std::make_shared<ScriptedGame>(std::move(answer));
        services_.game_probe = [game = game_] { return game->probe(); };
        services_.http = gateway_;
        services_.gateway_url = "https://gateway.test/api/notify";
        api();
    }
    void TearDown() override {
        gate_open();
        end_api();  // disarms and waits for the loops
        ApiTest::TearDown();
    }
    void gate_open() {
        if (gate_) gate_->open();
    }
    bool loops_ended() {
        return test::wait_until([&] { return api().workers().running() == 0; });
    }
    void disarm() { api().toggle_auto_pilot(false, "", ""); }

    std::shared_ptr<ScriptedGame> game_;
    std::shared_ptr<RecordingGateway> gateway_ = std::make_shared<RecordingGateway>();
    std::optional<SleepGate> gate_;
};

TEST_F(AutoPilotApiTest, ArmingStartsALoopAndDisarmingEndsItAtItsNextCycle) {
    start([&](int n) {
        if (n == 2) disarm();
        return true;  // disarmed during the session: it is not counted
    });
    EXPECT_FALSE(api().auto_pilot().armed());
    api().toggle_auto_pilot(true, "World", "channel");
    ASSERT_TRUE(loops_ended());
    EXPECT_FALSE(api().auto_pilot().armed());
    EXPECT_EQ(window_->events(), (std::vector<test::PageEvent>{AUTO_PILOT_ARMED, GAME_DETECTED, AUTO_PILOT_DISABLED}));
    EXPECT_EQ(game_->probes(), 2);
    EXPECT_EQ(clock_->sleeps(), (std::vector<double>{5, 5}));
    EXPECT_FALSE(fs::exists(locations().config_file));
}

TEST_F(AutoPilotApiTest, DisarmingEndsTheWaitBetweenCyclesAtOnce) {
    // The real clock: the loop's 5-second wait is not waited out.
    services_.clock = std::make_shared<SystemClock>();
    std::atomic<int> probes{0};
    services_.game_probe = [&] {
        ++probes;
        return false;
    };
    api().toggle_auto_pilot(true, "World", "");
    ASSERT_TRUE(test::wait_until([&] { return probes.load() == 1; }));
    disarm();
    EXPECT_TRUE(test::wait_until([&] { return api().workers().running() == 0; }, std::chrono::milliseconds(2500)));
    EXPECT_EQ(probes.load(), 1);
    EXPECT_EQ(window_->events(), (std::vector<test::PageEvent>{AUTO_PILOT_ARMED, AUTO_PILOT_DISABLED}));
}

TEST_F(AutoPilotApiTest, RearmingLeavesOneLoopThatWatchesForTheNewestArming) {
    WorldTable table;
    for (const char* name : {"First", "Second"}) {
        test::write_file(root() / "worlds" / name / "level.dat", name);
        table.store(name, (root() / "worlds" / name).string());
    }
    gate_.emplace();
    clock_->on_sleep([&](double) { gate_->pass(); });
    start([&](int n) {
        if (n == 5) api().auto_pilot().disarm();  // quietly: no line
        return n <= 2;                            // both loops see the game once; then it closes
    });
    api().publish_worlds(table);
    api().save_raw_config(Json{{"ignore_launches", false}});
    api().toggle_auto_pilot(true, "First", "one");
    ASSERT_TRUE(test::wait_until([&] { return gate_->waiting() == 1; }));
    api().toggle_auto_pilot(true, "Second", "two");
    ASSERT_TRUE(test::wait_until([&] { return gate_->waiting() == 2; }));
    gate_->open();
    ASSERT_TRUE(loops_ended());  // the backup worker included

    // The first loop ended at its next cycle without probing again; the second timed its own
    // session (from its first sighting, 5 s after the first loop's) and asked for one snapshot.
    EXPECT_EQ(game_->probes(), 5);
    auto events = window_->events();
    auto count = [&](const test::PageEvent& event) { return std::count(events.begin(), events.end(), event); };
    EXPECT_EQ(count(AUTO_PILOT_ARMED), 2);
    EXPECT_EQ(count(GAME_DETECTED), 2);
    EXPECT_EQ(count(LOAD_ANALYTICS), 2);  // the loop's, then the backup's
    EXPECT_EQ(count(GAME_CLOSED), 1);
    EXPECT_DOUBLE_EQ(api().load_config().at("analytics_playtime_sec").get<double>(), 7.0);
    auto snapshots = test::backup_listing(api().get_active_backup_dir());
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_TRUE(snapshots[0].starts_with("Second_")) << snapshots[0];
    ASSERT_EQ(gateway_->bodies().size(), 1u);
    EXPECT_NE(gateway_->bodies()[0].find("\"channel_id\": \"two\""), std::string::npos) << gateway_->bodies()[0];
}

TEST_F(AutoPilotApiTest, AWorldGoneFromTheTableIsRefusedByTheBackupAndTheLoopGoesOn) {
    WorldTable table;
    table.store("Other", (root() / "worlds" / "other").string());
    start([&](int n) {
        if (n == 4) disarm();
        return n == 1;
    });
    api().publish_worlds(table);
    api().save_raw_config(Json{{"ignore_launches", false}});
    api().toggle_auto_pilot(true, "Gone", "");
    ASSERT_TRUE(loops_ended());
    EXPECT_EQ(game_->probes(), 4);
    EXPECT_EQ(window_->events(),
              (std::vector<test::PageEvent>{AUTO_PILOT_ARMED, GAME_DETECTED, LOAD_ANALYTICS, GAME_CLOSED,
                                            WORLD_NOT_FOUND, RESET_ACTIONS, AUTO_PILOT_DISABLED}));
    EXPECT_EQ(clock_->sleeps(), (std::vector<double>{5, 2, 5, 5, 5}));
}

TEST_F(AutoPilotApiTest, ArmedForAWorldFolderItNeverBacksUpAnotherWorldThatTookItsName) {
    const fs::path first = root() / "worlds" / "AAAAAAAAAAA=";
    const fs::path second = root() / "worlds" / "BBBBBBBBBBB=";
    for (const auto& folder : {first, second}) test::write_file(folder / "level.dat", "Survival");
    WorldTable both;
    both.store("Survival", first.string());
    both.store("Survival (BBBB)", second.string());
    WorldTable after;  // the first deleted in the game, the next scan gives its name to the other
    after.store("Survival", second.string());
    start([&](int n) {
        if (n == 2) api().publish_worlds(after);
        if (n == 4) disarm();
        return n <= 2;
    });
    api().publish_worlds(both);
    api().save_raw_config(Json{{"ignore_launches", false}});
    api().toggle_auto_pilot(true, "Survival", "");
    ASSERT_TRUE(loops_ended());
    auto events = window_->events();
    EXPECT_NE(std::find(events.begin(), events.end(), WORLD_NOT_FOUND), events.end());
    const fs::path backup_root = api().get_active_backup_dir();
    EXPECT_TRUE(!fs::exists(backup_root) || test::backup_listing(backup_root).empty());
}

// Nobody watches an Auto-Pilot backup: one that went to the default folder because the chosen one
// is missing is kept for the page until it says the user has seen it. A backup asked for by hand
// says it in its own line and keeps nothing.
TEST_F(AutoPilotApiTest, ABackupThatWentToTheDefaultFolderIsKeptForThePageUntilSeen) {
    const fs::path world = root() / "worlds" / "Xy12=";
    test::write_world_files(world, "Sky Farm");
    WorldTable table;
    table.store("Sky Farm", world.string());
    const fs::path usb = root() / "usb" / "Backups";
    start([&](int n) {
        if (n == 4) disarm();
        return n <= 2;
    });
    api().publish_worlds(table);
    api().save_raw_config(Json{{"ignore_launches", false}, {"custom_path", utf8_of(usb)}});
    EXPECT_EQ(api().get_backup_folder_warning(),
              (Json{{"missing", utf8_of(usb)},
                    {"line", "The chosen backup folder " + utf8_of(usb) + " is missing; snapshots go to " +
                                 utf8_of(locations().default_backup_dir) + " until it is back."},
                    {"unseen", nullptr}}));

    api().toggle_auto_pilot(true, "Sky Farm", "");
    ASSERT_TRUE(loops_ended());
    EXPECT_EQ(test::backup_listing(locations().default_backup_dir).size(), 1u);
    EXPECT_EQ(api().get_backup_folder_warning().at("unseen"), fallback_detail(usb, locations().default_backup_dir));
    EXPECT_EQ(api().get_backup_folder_warning().at("unseen"), api().get_backup_folder_warning().at("unseen"))
        << "read again, it is still there";
    api().backup_warning_seen();
    EXPECT_TRUE(api().get_backup_folder_warning().at("unseen").is_null());

    api().trigger_backup("Sky Farm", "");
    ASSERT_TRUE(loops_ended());
    EXPECT_EQ(test::backup_listing(locations().default_backup_dir).size(), 2u);
    EXPECT_TRUE(api().get_backup_folder_warning().at("unseen").is_null());

    fs::create_directories(usb);
    EXPECT_EQ(api().get_backup_folder_warning(), (Json{{"missing", nullptr}, {"line", nullptr}, {"unseen", nullptr}}));
}

TEST_F(AutoPilotApiTest, FailuresEndTheLoopQuietlyAndLeaveTheFlagArmed) {
    struct Case {
        const char* name;
        Json stored;
        std::function<bool(int)> answer;
        std::vector<test::PageEvent> events;
    };
    const std::vector<Case> cases = {
        {"the processes cannot be listed",
         Json::object(),
         [](int) -> bool { throw std::system_error(std::make_error_code(std::errc::permission_denied)); },
         {AUTO_PILOT_ARMED}},
        {"a play time that is text",
         Json{{"analytics_playtime_sec", "lots"}},
         [](int n) { return n == 1; },
         {AUTO_PILOT_ARMED, GAME_DETECTED}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        new_window();
        start(c.answer);
        api().save_raw_config(c.stored);
        api().toggle_auto_pilot(true, "World", "");
        ASSERT_TRUE(loops_ended());
        EXPECT_EQ(window_->events(), c.events);
        EXPECT_TRUE(api().auto_pilot().armed());
        EXPECT_EQ(api().load_config(), c.stored);
        end_api();
    }
}

}  // namespace
}  // namespace quarn
