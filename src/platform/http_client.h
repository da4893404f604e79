#pragma once
// The one HTTP request the program makes: a JSON POST whose status code is all that matters.
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace quarn {

struct HttpPost {
    std::string url;
    std::string body;                    // sent as application/json
    long connect_timeout_seconds = 15;   // establishing the connection
    long response_timeout_seconds = 15;  // each wait on the response
    std::string ca_file;                 // extra trusted root (tests); empty: the system's store only
    std::stop_token stop;                // asked: the request ends unanswered, as soon as the client can
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // The response's status code, or std::nullopt when no response arrived.
    virtual std::optional<long> post_json(const HttpPost& request) = 0;
};

// The platform's client (libcurl on Linux): verifies the server's certificate and host name,
// follows no redirects, speaks HTTPS only.
std::shared_ptr<HttpClient> make_system_http_client();

}  // namespace quarn
