/*
 * Drives copy_while_held against a scripted console and a fake clock, so that a minute of waiting
 * takes no real minute. Each test chooses how the server answers, runs one or more holds, then
 * compares the commands the console was sent, the files handed to the copy and the fake seconds
 * slept. When a hold or copy fails while the server can still be reached, the last command must be
 * "save resume". A result of false means that the copy was made but the server never said it
 * resumed.
 */
#include "server/save_hold.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "server/scripted_console.h"
#include "support/fakes.h"

namespace quarn {
namespace {

using test::FakeClock;
using test::ScriptedConsole;
using test::ServerManner;
using Commands = std::vector<std::string>;

const std::vector<HeldFile> FILES{{"db/000005.ldb", 1234},  {"db/CURRENT", 16},  {"db/MANIFEST-000004", 92},
                                  {"db/000006.log", 50001}, {"level.dat", 2110}, {"levelname.txt", 13}};

// The clock and the stop source last for a whole test, while hold() makes a new console each time.
// So commands() covers the latest hold alone, but the clock's sleeps cover all the holds of the
// test.
class SaveHoldTest : public ::testing::Test {
protected:
    // Runs a hold against a server of `manner`; gives whether it resumed, the list copied in `copied`.
    bool hold(ServerManner manner, const std::function<void()>& during_copy = {}) {
        manner.files = manner.files.empty() ? FILES : manner.files;
        console_.emplace(test::server_script(manner));
        return copy_while_held(*console_, clock_, stop_.get_token(), timings_, manner.folder_name,
                               [&](const std::vector<HeldFile>& files) {
                                   // Kept before during_copy runs, so the list is there even when
                                   // that throws.
                                   copied_ = files;
                                   if (during_copy) during_copy();
                               });
    }
    // The fake time slept since the `from`th sleep.
    double waited(std::size_t from = 0) const {
        // A test with several holds passes the number of sleeps made before the one it measures,
        // as the earlier ones are still in the list.
        double total = 0;
        std::vector<double> sleeps = clock_.sleeps();
        for (std::size_t i = from; i < sleeps.size(); ++i) total += sleeps[i];
        return total;
    }

    FakeClock clock_;
    std::stop_source stop_;
    HoldTimings timings_;
    std::optional<ScriptedConsole> console_;
    std::optional<std::vector<HeldFile>> copied_;
};

TEST_F(SaveHoldTest, HoldsQueriesOnceASecondUntilTheListComesCopiesItAndResumes) {
    struct Case {
        const char* name;
        ServerManner manner;
    };
    const Case cases[] = {
        {"plain", {}},
        {"slow queries", test::manner([](test::ServerManner& m) { m.queries_before_ready = 4; })},
        {"timestamps", test::manner([](test::ServerManner& m) {
             m.queries_before_ready = 1;
             m.timestamps = true;
         })},
        {"wrapped", test::manner([](test::ServerManner& m) { m.wrap = 80; })},
        {"wrapped with timestamps", test::manner([](test::ServerManner& m) {
             m.queries_before_ready = 2;
             m.timestamps = true;
             m.wrap = 97;
         })},
        {"held already", test::manner([](test::ServerManner& m) { m.held_already = true; })},
        {"a folder name with a comma", test::manner([](test::ServerManner& m) { m.folder_name = "Steve's world, 2"; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the list of the case before could pass for this one's.
        copied_.reset();
        EXPECT_TRUE(hold(c.manner));
        EXPECT_EQ(copied_, FILES);
        Commands expected{"save hold"};
        // One query more than those refused: with queries_before_ready at 4, four are told to wait
        // and the fifth gets the list, so five are expected.
        for (int i = 0; i <= c.manner.queries_before_ready; ++i) expected.push_back("save query");
        expected.push_back("save resume");
        EXPECT_EQ(console_->commands(), expected);
    }
    // One query a second: the last came after four seconds, and a list is taken once it settled.
    std::size_t from = clock_.sleeps().size();
    hold(test::manner([](test::ServerManner& m) { m.queries_before_ready = 3; }));
    // Three refusals make four queries, and the first is also sent only after an interval, hence
    // 4.0 and not 3.0. The upper bound leaves room for the list to settle and for two polls.
    EXPECT_GE(waited(from), 4.0);
    EXPECT_LT(waited(from), 4.0 + timings_.settle + 2 * timings_.poll);
}

TEST_F(SaveHoldTest, OtherLinesOfTheServerMeanwhileChangeNothing) {
    ServerManner manner = test::manner([](test::ServerManner& m) { m.timestamps = true; });
    manner.files = FILES;
    auto script = test::server_script(manner);
    // Wraps the plain script: an unrelated line comes before every answer, and another after the
    // answer to a query. The list must be found between the two.
    console_.emplace([&](const std::string& command) {
        std::vector<std::string> lines = script(command);
        if (command == "save query") {
            // A line after the list ends it at once, without waiting for it to settle.
            lines.push_back("[2027-01-02 06:15:01:000 INFO] Player connected: Steve, xuid: 2535");
        }
        lines.insert(lines.begin(), "[2027-01-02 06:15:00:999 INFO] Running AutoCompaction...");
        return lines;
    });
    bool resumed = copy_while_held(*console_, clock_, stop_.get_token(), timings_, "Bedrock level",
                                   [&](const std::vector<HeldFile>& files) { copied_ = files; });
    EXPECT_TRUE(resumed);
    EXPECT_EQ(copied_, FILES);
    // One interval before the single query and one poll to read its answer. The settle time is not
    // in the sum because the player's line has already ended the list.
    EXPECT_NEAR(waited(), timings_.query_interval + timings_.poll, 0.01);
}

TEST_F(SaveHoldTest, APreviousSaveNotCompletedBeforeTheHoldAsksToHoldAgain) {
    int holds = 0;
    auto script = test::server_script(test::manner([](test::ServerManner& m) { m.files = FILES; }));
    console_.emplace([&](const std::string& command) {
        // The && counts holds alone. The first two are refused without reaching the script, so its
        // server is not held until the third, and no query may be sent before that.
        if (command == "save hold" && ++holds <= 2) return std::vector<std::string>{std::string(NOT_COMPLETED_LINE)};
        return script(command);
    });
    EXPECT_TRUE(copy_while_held(*console_, clock_, stop_.get_token(), timings_, "Bedrock level",
                                [&](const std::vector<HeldFile>& files) { copied_ = files; }));
    EXPECT_EQ(copied_, FILES);
    EXPECT_EQ(console_->commands(), (Commands{"save hold", "save hold", "save hold", "save query", "save resume"}));
}

TEST_F(SaveHoldTest, EveryFailureStillResumesTheServer) {
    // The list never comes: a clear failure after the time-out.
    try {
        // A thousand refusals at one query a second outlast the limit of 60 seconds, so the list
        // cannot come in time.
        hold(test::manner([](test::ServerManner& m) { m.queries_before_ready = 1000; }));
        ADD_FAILURE() << "no failure";
    } catch (const HoldFailed& failure) {
        EXPECT_STREQ(failure.what(), "The server did not list the world's files within 60 seconds of 'save hold'.");
    }
    // With no list there is nothing to copy, so the copy must not have been called.
    EXPECT_FALSE(copied_);
    EXPECT_EQ(console_->commands().back(), "save resume");
    EXPECT_NEAR(waited(), timings_.query_limit, 0.1);

    // The copy fails: what it threw comes out, after the resume.
    EXPECT_THROW(hold({}, [] { throw std::runtime_error("disk full"); }), std::runtime_error);
    EXPECT_EQ(console_->commands().back(), "save resume");

    // The program ends during the queries: resumed at once, without waiting to hear it.
    std::size_t from = clock_.sleeps().size();
    // Counts from the sleeps of the two holds above and asks to stop at the fifth new one; the
    // equal count at the end shows that nothing slept after it. This part has to come last: a stop
    // source stays stopped once asked, and a later hold would see that.
    clock_.on_sleep([this, from](double) {
        if (clock_.sleeps().size() == from + 5) stop_.request_stop();
    });
    EXPECT_THROW(hold(test::manner([](test::ServerManner& m) { m.queries_before_ready = 1000; })), HoldFailed);
    EXPECT_EQ(console_->commands().back(), "save resume");
    EXPECT_EQ(clock_.sleeps().size(), from + 5);
}

TEST_F(SaveHoldTest, AServerThatNeverSaysItResumedIsAskedAgainThenReported) {
    // The copy was made, so the outcome is a result of false and not a HoldFailed.
    EXPECT_FALSE(hold(test::manner([](test::ServerManner& m) { m.ignores_resume = true; })));
    EXPECT_EQ(copied_, FILES);
    Commands commands = console_->commands();
    auto resumes = std::count(commands.begin(), commands.end(), "save resume");
    // Asked every two seconds for ten seconds.
    EXPECT_EQ(resumes, 5);
}

TEST_F(SaveHoldTest, AServerThatWentAwayFailsWithoutWaiting) {
    ServerManner manner;
    manner.files = FILES;
    console_.emplace(test::server_script(manner));
    // From here send() records the command but returns false. The hold must fail on that, without
    // sleeping for lines that cannot come.
    console_->go_away();
    EXPECT_THROW(copy_while_held(*console_, clock_, stop_.get_token(), timings_, "Bedrock level",
                                 [&](const std::vector<HeldFile>& files) { copied_ = files; }),
                 HoldFailed);
    EXPECT_TRUE(clock_.sleeps().empty());
}

}  // namespace
}  // namespace quarn
