/*
 * Runs the auto-pilot loop on the test's own thread against a script of probes and compares one
 * ordered list of text lines with the expected one. The scripted probe, the clock's sleep hook,
 * the backup request and the page all append to the same timeline_, so a step in the wrong order
 * fails as surely as a missing one. Time is the fake clock's: sleeps and the seconds set in a
 * probe move it, and the play time read back from the settings shows how long the loop took the
 * session to be. A script has to disarm or make the loop throw, since nothing else ends it.
 */
#include "watch/auto_pilot.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <stdexcept>

#include "support/fakes.h"
#include "support/job_fixture.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// The page as a line in the loop's timeline, beside its probes, sleeps and backup requests.
class TimelineWindow final : public Window {
public:
    // Keeps a reference, so the timeline must outlive the window.
    explicit TimelineWindow(std::vector<std::string>& timeline) : timeline_(timeline) {}
    // The recording page goes first: the timeline line is made from the event it has just stored,
    // so the two calls cannot change places.
    void status(std::string_view message, std::string_view color_token) override {
        page_.status(message, color_token);
        timeline_.push_back(test::describe(page_.events().back()));
    }
    // The line is added whether or not the call was delivered, so a failed call still shows in the
    // timeline.
    bool page_call(std::string_view function_name) override {
        bool delivered = page_.page_call(function_name);
        timeline_.push_back(test::describe(page_.events().back()));
        return delivered;
    }
    bool show() override { return true; }
    bool hide() override { return true; }
    bool minimize() override { return true; }
    std::optional<std::vector<std::string>> pick_folder(const std::filesystem::path&) override { return std::nullopt; }
    void fail_page_call(const std::string& name) { page_.fail_page_call(name); }

private:
    std::vector<std::string>& timeline_;
    test::RecordingWindow page_;
};

// One probe of the script: what the game does, how much time passed before it, and whether the
// user disarms right after it.
struct Probe {
    bool game;
    // Comes on top of the loop's own sleeps, which move the clock by themselves.
    double seconds_before = 0;
    bool disarm = false;
};

const std::string DETECTED = test::describe(test::GAME_DETECTED);
const std::string SKIPPED = test::describe(test::SESSION_SKIPPED);
const std::string CLOSED = test::describe(test::GAME_CLOSED);
const std::string ANALYTICS = test::describe(test::LOAD_ANALYTICS);
const std::string BACKUP = "backup";
const std::string YES = "probe yes";
const std::string NO = "probe no";
const std::string SLEEP5 = "sleep 5";
const std::string SLEEP2 = "sleep 2";

// Runs one loop on the test's thread over a scripted game, a fake clock and the sandbox's settings.
class AutoPilotLoopTest : public test::JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        receiver_ = timeline_window_;
        // The stream prints a whole number of seconds without decimals, so 5.0 becomes "sleep 5"
        // and matches SLEEP5.
        clock_.on_sleep([this](double seconds) {
            std::ostringstream text;
            text << "sleep " << seconds;
            timeline_.push_back(text.str());
        });
    }

    // Plays the script to its end, one entry for each probe the loop makes. The flag, the stop
    // source and the position are locals captured by reference, which works because the loop
    // returns before run does.
    void run(std::vector<Probe> script) {
        std::size_t next = 0;
        bool armed = true;
        // Disarming asks the arming's stop as Api does, so a wait that wrongly took it would end early.
        std::stop_source arming;
        game_running_ = [&] {
            // Ends a loop that goes on after the script, which would otherwise spin for ever on a
            // clock that never really waits.
            if (next == script.size()) throw std::logic_error("probed beyond the script");
            const Probe& probe = script[next++];
            // The clock moves before the answer is given, so the loop sees the probe's result at
            // the later time.
            clock_.advance(probe.seconds_before);
            timeline_.push_back(probe.game ? YES : NO);
            if (probe.disarm) {
                armed = false;
                arming.request_stop();
            }
            return probe.game;
        };
        AutoPilotControls controls{
            .still_armed = [&] { return armed; },
            .request_backup = [&] { timeline_.push_back(BACKUP); },
            .disarmed = arming.get_token(),
        };
        run_auto_pilot_loop(job_context(), controls);
        // Catches the opposite mistake, a loop that stops early with probes left. It is not
        // reached when the loop throws.
        EXPECT_EQ(next, script.size()) << "the loop ended before the script did";
    }

    void store_settings(const Json& record) { settings_->save_raw_config(record); }
    Json settings() const { return settings_->load_config(); }
    bool settings_written() const { return fs::exists(locations().config_file); }
    double play_time() const { return settings().at("analytics_playtime_sec").get<double>(); }

    // Must stay declared above timeline_window_, whose initializer binds a reference to it.
    std::vector<std::string> timeline_;
    std::shared_ptr<TimelineWindow> timeline_window_ = std::make_shared<TimelineWindow>(timeline_);
};

TEST_F(AutoPilotLoopTest, WithoutTheGameItOnlyProbesEveryFiveSeconds) {
    run({{false}, {false}, {false, 0, true}});
    // The third probe disarms, yet a last sleep follows: the flag is looked at between cycles,
    // after the wait.
    EXPECT_EQ(timeline_, (std::vector<std::string>{NO, SLEEP5, NO, SLEEP5, NO, SLEEP5}));
    EXPECT_FALSE(settings_written());
}

TEST_F(AutoPilotLoopTest, ArmedWhileTheGameRunsTheSessionIsTimedFromTheFirstProbeToTheConfirmingOne) {
    // No settings file yet: the count writes the whole default record with the new play time.
    run({{true}, {true}, {false}, {false, 0, true}});
    // 5 + 5 seconds of cycles and 2 of confirmation make the 12 expected below. With no settings
    // stored, a session this short is skipped.
    EXPECT_EQ(timeline_, (std::vector<std::string>{YES, DETECTED, SLEEP5, YES, SLEEP5, NO, SLEEP2, NO, ANALYTICS,
                                                   SKIPPED, SLEEP5}));
    Json expected = default_settings();
    expected["analytics_playtime_sec"] = 12.0;
    EXPECT_EQ(settings(), expected);
}

TEST_F(AutoPilotLoopTest, AGameBackWithinTheConfirmationKeepsItsSessionAndIsProbedAgainAtOnce) {
    run({{true}, {false}, {true}, {true}, {false}, {false, 0, true}});
    // The two YES lines stand side by side because the loop goes from the failed confirmation
    // straight to its next probe, with no sleep between and no second DETECTED.
    EXPECT_EQ(timeline_, (std::vector<std::string>{YES, DETECTED, SLEEP5, NO, SLEEP2, YES, YES, SLEEP5, NO, SLEEP2, NO,
                                                   ANALYTICS, SKIPPED, SLEEP5}));
    // One session from the first sighting: 5 + 2 + 5 + 2 seconds.
    EXPECT_DOUBLE_EQ(play_time(), 14.0);
}

TEST_F(AutoPilotLoopTest, SessionLengthAndIgnoreLaunchesDecideTheSnapshot) {
    struct Case {
        const char* name;
        std::optional<Json> stored;  // nothing: no settings file
        // At least 7, because the 5 s cycle and the 2 s confirmation are always part of it. For
        // 300 the second probe comes 293 s late: 5 + 293 + 2.
        double session;              // seconds from the first sighting to the confirming probe
        bool snapshot;
        double total_after;
    };
    // The limit is inclusive: 299.9 is skipped and 300 gets a snapshot. The play time grows either
    // way, as in 100 + 299.9 = 399.9, and a missing total starts from 0.
    const std::vector<Case> cases = {
        {"just short, ignored", Json{{"ignore_launches", true}, {"analytics_playtime_sec", 100}}, 299.9, false, 399.9},
        {"five minutes", Json{{"ignore_launches", true}, {"analytics_playtime_sec", 100.5}}, 300, true, 400.5},
        {"short, not ignored", Json{{"ignore_launches", false}}, 7, true, 7},
        {"long, not ignored", Json{{"ignore_launches", false}}, 4000, true, 4000},
        {"both keys missing", Json{{"other", "kept"}}, 7, false, 7},
        {"ignore_launches missing, long", Json{{"analytics_playtime_sec", 1}}, 301, true, 302},
        {"no settings file", std::nullopt, 299.9, false, 299.9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        timeline_.clear();
        // Removes what the case before left, so that a case without stored settings really starts
        // with no file.
        fs::remove(locations().config_file);
        if (c.stored) store_settings(*c.stored);
        // First sighting, 5 s cycle, then the game is gone after the rest, confirmed 2 s later.
        run({{true}, {false, c.session - 7}, {false, 0, true}});
        std::vector<std::string> expected = {YES, DETECTED, SLEEP5, NO, SLEEP2, NO, ANALYTICS};
        if (c.snapshot) {
            // The backup is asked for only after a further 5 s wait, then the normal cycle sleep
            // follows.
            expected.insert(expected.end(), {CLOSED, SLEEP5, BACKUP, SLEEP5});
        } else {
            expected.insert(expected.end(), {SKIPPED, SLEEP5});
        }
        EXPECT_EQ(timeline_, expected);
        EXPECT_NEAR(play_time(), c.total_after, 1e-6);
        if (c.stored && c.stored->contains("other")) {
            // The count changes its own key and must carry unknown ones through the rewrite.
            EXPECT_EQ(settings().at("other"), "kept");
        }
    }
}

TEST_F(AutoPilotLoopTest, AFailingAnalyticsRefreshIsIgnored) {
    timeline_window_->fail_page_call("loadAnalyticsUI");
    store_settings(Json{{"ignore_launches", false}});
    run({{true}, {false}, {false, 0, true}});
    EXPECT_EQ(timeline_, (std::vector<std::string>{YES, DETECTED, SLEEP5, NO, SLEEP2, NO, ANALYTICS, CLOSED, SLEEP5,
                                                   BACKUP, SLEEP5}));
}

TEST_F(AutoPilotLoopTest, DisarmedDuringASessionTheOpenSessionIsNotCounted) {
    // The second probe still sees the game, so the session never closes and nothing is added or
    // written.
    run({{true}, {true, 0, true}});
    EXPECT_EQ(timeline_, (std::vector<std::string>{YES, DETECTED, SLEEP5, YES, SLEEP5}));
    EXPECT_FALSE(settings_written());
}

TEST_F(AutoPilotLoopTest, DisarmedDuringACloseSequenceTheSequenceRunsToItsEnd) {
    store_settings(Json{{"ignore_launches", false}});
    // Disarmed at the first "no", with the stop already requested. The confirming probe, the
    // count, both waits and the backup must still happen, so the third entry has to be used up.
    run({{true}, {false, 0, true}, {false}});
    EXPECT_EQ(timeline_, (std::vector<std::string>{YES, DETECTED, SLEEP5, NO, SLEEP2, NO, ANALYTICS, CLOSED, SLEEP5,
                                                   BACKUP, SLEEP5}));
    EXPECT_DOUBLE_EQ(play_time(), 7.0);
}

TEST_F(AutoPilotLoopTest, APlayTimeThatIsNotANumberEndsTheLoopAtTheSessionEndWithNothingWritten) {
    // Text that looks like a number and an explicit null are refused too; only a missing key
    // counts as 0.
    for (const Json& stored : {Json("12"), Json(nullptr), Json::array({1}), Json::object({{"s", 1}})}) {
        SCOPED_TRACE(stored.dump());
        timeline_.clear();
        store_settings(Json{{"analytics_playtime_sec", stored}, {"ignore_launches", false}});
        std::string before = test::read_file(locations().config_file);
        EXPECT_THROW(run({{true}, {false}, {false}}), std::runtime_error);
        // No ANALYTICS line: the total is added before the page is told, so a refused value stops
        // everything after the confirming probe.
        EXPECT_EQ(timeline_, (std::vector<std::string>{YES, DETECTED, SLEEP5, NO, SLEEP2, NO}));
        EXPECT_EQ(test::read_file(locations().config_file), before);
    }
}

TEST_F(AutoPilotLoopTest, APlayTimeStoredAsABooleanCountsAsOneOrZero) {
    Json record = Json{{"analytics_playtime_sec", true}};
    // Calls the helper directly, without a loop: true counts as 1, and 1 + 2.5 = 3.5.
    add_play_time(record, 2.5);
    EXPECT_DOUBLE_EQ(record["analytics_playtime_sec"].get<double>(), 3.5);
}

TEST_F(AutoPilotLoopTest, ASettingsFolderThatCannotBeMadeEndsTheLoop) {
    // A plain file in the path makes creating the settings folder below it fail, whatever rights
    // the test runs with.
    test::write_file(root() / "blocker", "a file where a folder should be");
    env("LOCALAPPDATA", (root() / "blocker" / "inside").string());
    // Built again after the variable changed, so that the settings use the blocked location.
    settings_.emplace(locations());
    EXPECT_THROW(run({{true}, {false}, {false}}), std::filesystem::filesystem_error);
    EXPECT_EQ(timeline_, (std::vector<std::string>{YES, DETECTED, SLEEP5, NO, SLEEP2, NO}));
}

TEST(IgnoresShortSessions, MissingCountsAsTrueAndOtherValuesAsConditions) {
    EXPECT_TRUE(ignores_short_sessions(Json::object()));
    EXPECT_TRUE(ignores_short_sessions(Json{{"ignore_launches", true}}));
    EXPECT_FALSE(ignores_short_sessions(Json{{"ignore_launches", false}}));
    EXPECT_FALSE(ignores_short_sessions(Json{{"ignore_launches", 0}}));
    EXPECT_FALSE(ignores_short_sessions(Json{{"ignore_launches", ""}}));
    // A null is present but false, unlike a missing key, which counts as true.
    EXPECT_FALSE(ignores_short_sessions(Json{{"ignore_launches", nullptr}}));
    EXPECT_TRUE(ignores_short_sessions(Json{{"ignore_launches", "yes"}}));
}

}  // namespace
}  // namespace quarn
