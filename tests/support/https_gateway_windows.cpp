#include "support/https_gateway.h"

#include <stdexcept>

namespace quarn::test {

// The test gateway is a Python program with an openssl-made certificate; a Windows test process
// (Wine included) has neither, so the suites that need it are left out of the Windows run
// (scripts/test-windows.sh). These say so if one is called all the same.
namespace {
[[noreturn]] void unavailable() { throw std::runtime_error("no HTTPS test gateway on Windows"); }
}  // namespace

TestCertificate make_certificate(const std::filesystem::path&, const std::string&, const std::string&) { unavailable(); }
int unused_loopback_port() { unavailable(); }
HttpsGateway::HttpsGateway(const std::filesystem::path&, const TestCertificate&, Options) { unavailable(); }
HttpsGateway::~HttpsGateway() = default;
std::string HttpsGateway::url() const { unavailable(); }
std::vector<Json> HttpsGateway::events() const { unavailable(); }
std::vector<HttpsGateway::Request> HttpsGateway::requests() const { unavailable(); }
int HttpsGateway::connections_without_request() const { unavailable(); }
bool HttpsGateway::wait_for_events(std::size_t, std::chrono::milliseconds) const { unavailable(); }

}  // namespace quarn::test
