/*
 * Checks the notification sent after a backup: its exact JSON body, the choice of channel, and the
 * handling of answers, failures and stop requests. The fixture starts a local HTTPS server with
 * its own certificate and sends through the real client, while pauses between attempts go to a
 * fake clock that records them. Tests then compare the requests the server saw with the sleeps the
 * clock noted. The two time-out tests at the end call the client directly and measure real time.
 */
#include "notify/gateway_notifier.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/fakes.h"
#include "support/https_gateway.h"
#include "support/loopback.h"
#include "support/sandbox.h"

namespace quarn {
namespace {

using test::HttpsGateway;

// The text is compared byte for byte, so the blank after each colon and comma counts. Sizes use
// the shortest digits that give the same number, but whole ones keep their ".0", as in 12.0.
// U+1D11E shows the surrogate pair: less 0x10000 it is 0xD11E, which splits into d834 and dd1e.
TEST(NotificationBody, IsByteExactWithBlanksEscapesAndShortestSizes) {
    struct Case {
        std::string world;
        double size_mb;
        std::string channel;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"My World!", 12.0, "chan-1", R"({"world_name": "My World!", "size_mb": 12.0, "channel_id": "chan-1"})"},
        {"W", 12.35, "c", R"({"world_name": "W", "size_mb": 12.35, "channel_id": "c"})"},
        {"W", 5.1, "c", R"({"world_name": "W", "size_mb": 5.1, "channel_id": "c"})"},
        {"W", 0.0, "c", R"({"world_name": "W", "size_mb": 0.0, "channel_id": "c"})"},
        {"W", 1536.5, "c", R"({"world_name": "W", "size_mb": 1536.5, "channel_id": "c"})"},
        // Letters outside ASCII, one beyond U+FFFF (a surrogate pair), always in lower-case hex.
        {"Caf\u00e9 \u00dcberwelt \u2615 \U0001D11E", 1.0, "\u00e9",
         R"({"world_name": "Caf\u00e9 \u00dcberwelt \u2615 \ud834\udd1e", "size_mb": 1.0, "channel_id": "\u00e9"})"},
        {"say \"hi\" \\ \n", 2.5, "", R"({"world_name": "say \"hi\" \\ \n", "size_mb": 2.5, "channel_id": ""})"},
    };
    for (const auto& c : cases) EXPECT_EQ(notification_body(c.world, c.size_mb, c.channel), c.expected) << c.world;
}

// The bad byte becomes U+FFFD, written as an escape, so a damaged world name still gives a valid
// body.
TEST(NotificationBody, NeverThrowsOnInvalidUtf8) {
    EXPECT_EQ(notification_body("bad\xff", 1.0, "c"),
              R"({"world_name": "bad\ufffd", "size_mb": 1.0, "channel_id": "c"})");
}

// A stored channel that is not text, such as 42 or null, counts as missing, so the job's own
// channel is used. With neither, the result is empty.
TEST(NotificationChannel, PrefersANonEmptyStoredChannelOverTheJobs) {
    struct Case {
        Json record;
        std::string job;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {Json{{"channel_id", "A"}}, "B", "A"},
        {Json{{"channel_id", ""}}, "B", "B"},
        {Json::object(), "B", "B"},
        {Json{{"channel_id", 42}}, "B", "B"},
        {Json{{"channel_id", nullptr}}, "", ""},
        {Json{{"channel_id", ""}}, "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(notification_channel(c.record, c.job), c.expected) << c.record.dump();
}

// Notifier against a real HTTPS server on 127.0.0.1, through the real client.
class GatewayNotifierTest : public test::SandboxTest {
protected:
    void SetUp() override {
        // The base set-up goes first because the certificate is written under root().
        SandboxTest::SetUp();
        certificate_ = test::make_certificate(root() / "tls", "gateway", test::LOOPBACK_ALT_NAMES);
    }

    std::unique_ptr<HttpsGateway> start_gateway(HttpsGateway::Options options = {}) {
        return std::make_unique<HttpsGateway>(root() / "gateway", certificate_, std::move(options));
    }

    // The route takes clock_ as it stands at the call, so a test that wants a fresh list of waits
    // must replace clock_ beforehand.
    GatewayRoute route_to(const std::string& url, std::string ca_file) {
        return GatewayRoute{make_system_http_client(), clock_, url, std::move(ca_file)};
    }
    // Hands the client the gateway's own certificate as the one to trust, so the connection can
    // verify.
    GatewayRoute route_to(const HttpsGateway& gateway) { return route_to(gateway.url(), certificate_.cert.string()); }

    void notify(const GatewayRoute& route, const std::string& job_channel, const Json& record) {
        _notify_gateway(route, "My World!", 12.0, job_channel, record, {});
    }

    // The pauses expected on the fake clock, 15 seconds apiece: waits(2) is {15.0, 15.0}.
    std::vector<double> waits(int count) { return std::vector<double>(static_cast<std::size_t>(count), 15.0); }

    test::TestCertificate certificate_;
    std::shared_ptr<test::FakeClock> clock_ = std::make_shared<test::FakeClock>();
};

TEST_F(GatewayNotifierTest, AnsweredWith200AtOncePostsOnceAndDoesNotWait) {
    auto gateway = start_gateway();
    // The record's "A" must win over the job's "B", as the body below shows.
    notify(route_to(*gateway), "B", Json{{"channel_id", "A"}});

    auto requests = gateway->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/notify");
    EXPECT_EQ(requests[0].headers.value("content-type", ""), "application/json");
    EXPECT_EQ(requests[0].body, R"({"world_name": "My World!", "size_mb": 12.0, "channel_id": "A"})");
    EXPECT_TRUE(clock_->sleeps().empty());
}

TEST_F(GatewayNotifierTest, ChoosesTheStoredChannelThenTheJobsAndSendsNothingWithoutOne) {
    struct Case {
        Json record;
        std::string job;
        // Empty when no request at all is expected.
        std::optional<std::string> sent;
    };
    const std::vector<Case> cases = {
        {Json{{"channel_id", "A"}}, "B", "A"},
        {Json{{"channel_id", ""}}, "B", "B"},
        {Json{{"channel_id", ""}}, "", std::nullopt},
        {Json::object(), "", std::nullopt},
    };
    for (const auto& c : cases) {
        auto gateway = start_gateway();
        notify(route_to(*gateway), c.job, c.record);
        auto requests = gateway->requests();
        if (c.sent) {
            ASSERT_EQ(requests.size(), 1u) << c.record.dump();
            EXPECT_EQ(Json::parse(requests[0].body)["channel_id"], *c.sent);
        } else {
            EXPECT_TRUE(requests.empty()) << c.record.dump();
        }
        EXPECT_TRUE(clock_->sleeps().empty()) << "no wait when nothing is sent or the first answer is 200";
        // The gateway has to be gone before its folder is removed; the next round then starts with
        // no requests left from this one.
        gateway.reset();
        std::filesystem::remove_all(root() / "gateway");
    }
}

// There are at most four attempts, and a wait follows the last failed one too, so four failures
// make four waits. A 200 ends the series at once: "500,503,200" makes three requests but two
// waits.
TEST_F(GatewayNotifierTest, AnyStatusButTwoHundredIsRetriedFourTimesEachFollowedByAWait) {
    struct Case {
        HttpsGateway::Options options;
        std::size_t requests;
        int waits;
    };
    const std::vector<Case> cases = {
        {{"201", "answer"}, 4, 4},
        {{"204", "answer"}, 4, 4},
        {{"500,503,200", "answer"}, 3, 2},
        // A redirect is not followed: every attempt asks the same address again.
        {{"302", "redirect"}, 4, 4},
    };
    for (const auto& c : cases) {
        auto gateway = start_gateway(c.options);
        // A new clock for each case, or the waits of earlier cases would be counted again.
        clock_ = std::make_shared<test::FakeClock>();
        notify(route_to(*gateway), "B", Json::object());
        auto requests = gateway->requests();
        EXPECT_EQ(requests.size(), c.requests) << c.options.statuses;
        for (const auto& request : requests) EXPECT_EQ(request.path, "/api/notify");
        EXPECT_EQ(clock_->sleeps(), waits(c.waits)) << c.options.statuses;
        gateway.reset();
        std::filesystem::remove_all(root() / "gateway");
    }
}

TEST_F(GatewayNotifierTest, AnUnreachableGatewayGetsFourAttemptsAndFourWaits) {
    // The port was just found free, so with nothing listening there the connection attempts fail.
    notify(route_to("https://127.0.0.1:" + std::to_string(test::free_loopback_port()) + "/api/notify",
                    certificate_.cert.string()),
           "B", Json::object());
    EXPECT_EQ(clock_->sleeps(), waits(4));
}

TEST_F(GatewayNotifierTest, ACertificateThatDoesNotVerifyIsNeverTalkedTo) {
    // Not trusted: the test's root is not handed to the client, and the system's roots do not know it.
    {
        auto gateway = start_gateway();
        clock_ = std::make_shared<test::FakeClock>();
        notify(route_to(gateway->url(), ""), "B", Json::object());
        // The server notes a broken handshake on its own side, perhaps after the client has given
        // up, so the counts are read once four events are in.
        EXPECT_TRUE(gateway->wait_for_events(4));
        EXPECT_EQ(gateway->connections_without_request(), 4);
        EXPECT_TRUE(gateway->requests().empty());
        EXPECT_EQ(clock_->sleeps(), waits(4));
    }
    // Trusted, but made out for another host name.
    std::filesystem::remove_all(root() / "gateway");
    // The client connects to an IP address, while this certificate names just gateway.example. It
    // is handed over as trusted, so the name alone is what fails.
    certificate_ = test::make_certificate(root() / "tls", "elsewhere", "DNS:gateway.example");
    {
        auto gateway = start_gateway();
        clock_ = std::make_shared<test::FakeClock>();
        notify(route_to(*gateway), "B", Json::object());
        EXPECT_TRUE(gateway->wait_for_events(4));
        EXPECT_EQ(gateway->connections_without_request(), 4);
        EXPECT_TRUE(gateway->requests().empty());
        EXPECT_EQ(clock_->sleeps(), waits(4));
    }
}

// A null client must not crash the notifier: the usual four attempts pass, each with its wait.
TEST_F(GatewayNotifierTest, WithoutAClientEveryAttemptCountsAsUnanswered) {
    _notify_gateway(GatewayRoute{nullptr, clock_, "https://127.0.0.1:1/api/notify", ""}, "W", 1.0, "B", Json::object(),
                    {});
    EXPECT_EQ(clock_->sleeps(), waits(4));
}

TEST_F(GatewayNotifierTest, AStopAskedBeforehandSendsNothingAndEndsAtTheFirstWait) {
    auto gateway = start_gateway();
    std::stop_source stop;
    stop.request_stop();
    _notify_gateway(route_to(*gateway), "W", 1.0, "B", Json::object(), stop.get_token());
    EXPECT_TRUE(gateway->requests().empty());
    // Not even a connection is opened, which the empty request list alone would not show.
    EXPECT_EQ(gateway->connections_without_request(), 0);
    // The first wait is still entered and recorded, but the stop ends the series there instead of
    // leading to a second attempt.
    EXPECT_EQ(clock_->sleeps(), waits(1));
}

// The client's own time-outs, shortened: they run on the real clock.
TEST_F(GatewayNotifierTest, TheConnectTimeOutEndsAConnectionThatIsNeverAccepted) {
    // The listener's one place for a connection not yet accepted is taken, so the system drops
    // every further request to connect: only the client's connect time-out ends the attempt.
    const std::uint16_t port = test::free_loopback_port();
    test::PlainListener listener(port, false, 0);
    // Has to connect after the listener opens and before the request is posted, so that the one
    // place is already taken.
    test::LoopbackClient queued(port);
    HttpPost request;
    request.url = "https://127.0.0.1:" + std::to_string(port) + "/api/notify";
    request.body = "{}";
    request.ca_file = certificate_.cert.string();
    request.connect_timeout_seconds = 1;
    // Set far above the upper bound checked below, so this limit cannot be what ends the attempt.
    request.response_timeout_seconds = 60;
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(make_system_http_client()->post_json(request), std::nullopt);
    auto took = std::chrono::steady_clock::now() - started;
    // The lower bound tells a time-out from a connection refused at once; it sits a little under 1
    // s to allow for timer rounding.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST_F(GatewayNotifierTest, TheResponseTimeOutBoundsEachWaitNotTheWholeExchange) {
    // Returns the status, or nothing on failure, together with the real time the exchange took.
    auto post = [&](const HttpsGateway& gateway) {
        HttpPost request;
        request.url = gateway.url();
        request.body = "{}";
        request.ca_file = certificate_.cert.string();
        request.response_timeout_seconds = 1;
        auto started = std::chrono::steady_clock::now();
        auto status = make_system_http_client()->post_json(request);
        return std::make_pair(status, std::chrono::steady_clock::now() - started);
    };
    {
        // A gateway that never answers is given up after about one idle second.
        auto gateway = start_gateway({"200", "silent"});
        auto [status, took] = post(*gateway);
        EXPECT_EQ(status, std::nullopt);
        EXPECT_LT(took, std::chrono::seconds(5));
    }
    // The silent gateway ended with its block, so its folder can be cleared for the next one.
    std::filesystem::remove_all(root() / "gateway");
    {
        // One that keeps sending, a byte of the body every 0.4 s for 2 s in all, is not cut off.
        // (curl reads the body to its end; WinHTTP returns at the status and never waits for it.)
        auto gateway = start_gateway({"200", "trickle"});
        auto [status, took] = post(*gateway);
        // The gaps of 0.4 s stay under the 1 s limit although the body takes 2 s, so a limit on
        // the whole exchange would have failed here.
        EXPECT_EQ(status, 200);
        EXPECT_LT(took, std::chrono::seconds(5));
    }
}

}  // namespace
}  // namespace quarn
