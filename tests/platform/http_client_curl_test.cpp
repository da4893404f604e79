// libcurl's client only: a stop cuts a request under way short. (WinHTTP in its synchronous mode
// sees a stop only between the request's steps.)
#include <gtest/gtest.h>

#include <future>

#include "platform/http_client.h"
#include "support/https_gateway.h"
#include "support/sandbox.h"

namespace quarn {
namespace {

using namespace std::chrono_literals;

class CurlClientTest : public test::SandboxTest {};

TEST_F(CurlClientTest, AStopCutsShortARequestThatIsNeverAnswered) {
    auto certificate = test::make_certificate(root() / "tls", "gateway", test::LOOPBACK_ALT_NAMES);
    test::HttpsGateway gateway(root() / "gateway", certificate, {"200", "silent"});
    std::stop_source stop;
    HttpPost request;
    request.url = gateway.url();
    request.body = "{}";
    request.ca_file = certificate.cert.string();
    request.response_timeout_seconds = 20;
    request.stop = stop.get_token();
    auto client = make_system_http_client();
    auto answer = std::async(std::launch::async, [&] { return client->post_json(request); });
    // The request has arrived; its answer never will.
    ASSERT_TRUE(gateway.wait_for_events(1));
    auto asked = std::chrono::steady_clock::now();
    stop.request_stop();
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 500ms);
    EXPECT_EQ(answer.get(), std::nullopt);
}

}  // namespace
}  // namespace quarn
