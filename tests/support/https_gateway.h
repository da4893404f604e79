#pragma once
// A real HTTPS server on 127.0.0.1 standing in for the cloud gateway (tests/support/https_gateway.py,
// run as its own process), with a certificate made for the test by openssl.
#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

#include "core/json.h"

namespace quarn::test {

struct TestCertificate {
    std::filesystem::path cert;
    std::filesystem::path key;
};

// A self-signed certificate; `alt_names` is its subjectAltName, e.g. "IP:127.0.0.1".
TestCertificate make_certificate(const std::filesystem::path& folder, const std::string& name,
                                 const std::string& alt_names);

// A port on 127.0.0.1 that nothing listens on (bound, then released).
int unused_loopback_port();

class HttpsGateway {
public:
    struct Options {
        std::string statuses = "200";  // answered in turn, the last repeating
        std::string mode = "answer";   // answer, silent, trickle, redirect
    };
    struct Request {
        std::string method;
        std::string path;
        Json headers;  // lower-case names
        std::string body;
    };

    HttpsGateway(const std::filesystem::path& folder, const TestCertificate& certificate, Options options);
    HttpsGateway(const HttpsGateway&) = delete;
    HttpsGateway& operator=(const HttpsGateway&) = delete;
    ~HttpsGateway();

    int port() const { return port_; }
    std::string url() const;  // https://127.0.0.1:PORT/api/notify
    std::vector<Request> requests() const;
    // Connections that ended without a request: a failed handshake, or one dropped right after it.
    int connections_without_request() const;
    // Waits (with a deadline) until requests and connections without one add up to `count`.
    bool wait_for_events(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

private:
    std::vector<Json> events() const;

    std::filesystem::path log_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace quarn::test
