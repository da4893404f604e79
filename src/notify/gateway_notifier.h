#pragma once
// The best-effort notice to the cloud gateway that a snapshot was saved.
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/json.h"
#include "platform/http_client.h"

namespace quarn {

// Where notifications go and what paces the retries.
struct GatewayRoute {
    std::shared_ptr<HttpClient> http;  // none: every attempt goes unanswered
    std::shared_ptr<Clock> clock;
    std::string url;      // CLOUD_GATEWAY_URL
    std::string ca_file;  // an extra trusted root (tests); empty: the system's roots only
};

inline constexpr int GATEWAY_ATTEMPTS = 4;
inline constexpr double GATEWAY_RETRY_WAIT_SECONDS = 15;

// The settings record's channel when it is non-empty text, else the job's (possibly empty).
std::string notification_channel(const Json& record, const std::string& job_channel);

// {"world_name": "...", "size_mb": 12.0, "channel_id": "..."}: one blank after each comma and
// colon, non-ASCII as \u escapes, the size in its shortest form with at least one decimal.
std::string notification_body(std::string_view world_name, double size_mb, std::string_view channel_id);

// Posts the notice with up to four attempts, each unsuccessful one followed by a 15-second wait.
// Sends nothing when no channel is known. Never fails and reports nothing. `stop` ends a wait or
// a request under way, and with it the notice.
void _notify_gateway(const GatewayRoute& route, const std::string& world_name, double size_mb,
                     const std::string& channel_id, const Json& record, std::stop_token stop);

}  // namespace quarn
