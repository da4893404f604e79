#pragma once
// A real HTTPS server on 127.0.0.1 standing in for the cloud gateway (tests/support/https_gateway.py,
// run as its own process), with a certificate made for the test by openssl. Under Wine the script
// runs as a Linux program all the same.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"

namespace quarn::test {

struct TestCertificate {
    std::filesystem::path cert;
    std::filesystem::path key;
};

// The subjectAltName of a certificate for 127.0.0.1. Wine matches a host only against DNS entries,
// so the address stands there too; a client that knows addresses (curl) looks only at IP entries.
inline constexpr const char* LOOPBACK_ALT_NAMES = "IP:127.0.0.1,DNS:127.0.0.1";

// A self-signed certificate; `alt_names` is its subjectAltName, e.g. `LOOPBACK_ALT_NAMES`.
TestCertificate make_certificate(const std::filesystem::path& folder, const std::string& name,
                                 const std::string& alt_names);

// A run of the script, started by the OS's own means (https_gateway_<os>.cpp); the script ends
// when the run goes, at the latest once `lifeline` is removed.
class GatewayScript {
public:
    // `arguments` follow the script's name; paths among them in the form `script_path` gives.
    explicit GatewayScript(const std::vector<std::string>& arguments);
    GatewayScript(const GatewayScript&) = delete;
    GatewayScript& operator=(const GatewayScript&) = delete;
    ~GatewayScript();

    // How the script, a Linux program, names `path`.
    static std::string script_path(const std::filesystem::path& path);

private:
    std::intptr_t process_ = -1;  // the OS's id for it, where it has one the test can use
};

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
    std::filesystem::path lifeline_;
    std::unique_ptr<GatewayScript> script_;
    int port_ = 0;
};

}  // namespace quarn::test
