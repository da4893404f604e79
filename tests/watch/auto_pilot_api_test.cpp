// Auto-Pilot through the bridge object: the switch, its loop thread, and what the loop leaves to others.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "core/api.h"
#include "support/fakes.h"
#include "support/sandbox.h"
#include "support/wait.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

using test::call_event;
using test::status_event;

const auto ARMED = status_event("Auto-Pilot Armed. Scanning memory hooks...", "--warning");
const auto DISABLED = status_event("Auto-Pilot Disabled. System Ready.", "--text-muted");
const auto DETECTED = status_event("Minecraft Detected! Session active...", "--accent-primary");
const auto SKIPPED = status_event("Session under 5 mins. Backup skipped. System Ready.", "--text-muted");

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

class AutoPilotApiTest : public test::SandboxTest {
protected:
    // Builds the Api with a game that answers by `answer`.
    void start(std::function<bool(int)> answer) {
        game_ = std::make_shared<ScriptedGame>(std::move(answer));
        auto services = test::test_services(clock_);
        services.game_probe = [game = game_] { return game->probe(); };
        api_.emplace(std::move(services));
        api_->attach_window(window_);
    }
    void TearDown() override {
        gate_open();
        api_.reset();  // disarms and waits for the loops
        SandboxTest::TearDown();
    }
    void gate_open() {
        if (gate_) gate_->open();
    }
    bool loops_ended() {
        return test::wait_until([&] { return api_->workers().running() == 0; });
    }
    void disarm() { api_->toggle_auto_pilot(false, "", ""); }

    std::shared_ptr<test::FakeClock> clock_ = std::make_shared<test::FakeClock>();
    std::shared_ptr<test::RecordingWindow> window_ = std::make_shared<test::RecordingWindow>();
    std::shared_ptr<ScriptedGame> game_;
    std::optional<SleepGate> gate_;
    std::optional<Api> api_;
};

TEST_F(AutoPilotApiTest, ArmingStartsALoopAndDisarmingEndsItAtItsNextCycle) {
    start([&](int n) {
        if (n == 2) disarm();
        return true;  // disarmed during the session: it is not counted
    });
    EXPECT_FALSE(api_->auto_pilot_running);
    api_->toggle_auto_pilot(true, "World", "channel");
    ASSERT_TRUE(loops_ended());
    EXPECT_FALSE(api_->auto_pilot_running);
    EXPECT_EQ(window_->events(), (std::vector<test::PageEvent>{ARMED, DETECTED, DISABLED}));
    EXPECT_EQ(game_->probes(), 2);
    EXPECT_EQ(clock_->sleeps(), (std::vector<double>{5, 5}));
    EXPECT_FALSE(fs::exists(locations().config_file));
}

TEST_F(AutoPilotApiTest, RearmingLeavesOneLoopThatWatchesForTheNewestArming) {
    gate_.emplace();
    clock_->on_sleep([&](double) { gate_->pass(); });
    start([&](int n) {
        if (n == 5) api_->auto_pilot_running = false;
        return n <= 2;  // both loops see the game once; then it closes
    });
    api_->toggle_auto_pilot(true, "First", "one");
    ASSERT_TRUE(test::wait_until([&] { return gate_->waiting() == 1; }));
    api_->toggle_auto_pilot(true, "Second", "two");
    ASSERT_TRUE(test::wait_until([&] { return gate_->waiting() == 2; }));
    gate_->open();
    ASSERT_TRUE(loops_ended());
    // The first loop ended at its next cycle without probing again; the second timed its own session.
    EXPECT_EQ(game_->probes(), 5);
    EXPECT_EQ(window_->events(),
              (std::vector<test::PageEvent>{ARMED, DETECTED, ARMED, DETECTED, call_event("loadAnalyticsUI"), SKIPPED}));
    EXPECT_DOUBLE_EQ(api_->load_config().at("analytics_playtime_sec").get<double>(), 7.0);
}

TEST_F(AutoPilotApiTest, FailuresEndTheLoopQuietlyAndLeaveTheFlagArmed) {
    struct Case {
        const char* name;
        Json stored;
        std::function<bool(int)> answer;
        std::vector<test::PageEvent> events;
    };
    const std::vector<Case> cases = {
        {"the processes cannot be listed", Json::object(),
         [](int) -> bool { throw std::system_error(std::make_error_code(std::errc::permission_denied)); }, {ARMED}},
        {"a play time that is text", Json{{"analytics_playtime_sec", "lots"}}, [](int n) { return n == 1; },
         {ARMED, DETECTED}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window_ = std::make_shared<test::RecordingWindow>();
        start(c.answer);
        api_->save_raw_config(c.stored);
        api_->toggle_auto_pilot(true, "World", "");
        ASSERT_TRUE(loops_ended());
        EXPECT_EQ(window_->events(), c.events);
        EXPECT_TRUE(api_->auto_pilot_running);
        EXPECT_EQ(api_->load_config(), c.stored);
        api_.reset();
    }
}

}  // namespace
}  // namespace quarn
