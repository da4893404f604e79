#include "notify/gateway_notifier.h"

namespace quarn {

namespace {

// A JSON value in the notice's form: ASCII only, invalid UTF-8 replaced rather than thrown on.
std::string json_text(const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); }

}  // namespace

std::string notification_channel(const Json& record, const std::string& job_channel) {
    if (record.is_object()) {
        auto stored = record.find("channel_id");
        if (stored != record.end() && stored->is_string() && !stored->get_ref<const std::string&>().empty()) {
            return stored->get<std::string>();
        }
    }
    return job_channel;
}

std::string notification_body(std::string_view world_name, double size_mb, std::string_view channel_id) {
    // The compact dump has no blanks and the indented one breaks lines, so the three members are
    // joined here; each value is still written by the JSON writer.
    return "{\"world_name\": " + json_text(std::string(world_name)) + ", \"size_mb\": " + json_text(size_mb) +
           ", \"channel_id\": " + json_text(std::string(channel_id)) + "}";
}

void _notify_gateway(const GatewayRoute& route, const std::string& world_name, double size_mb,
                     const std::string& channel_id, const Json& record, std::stop_token stop) {
    try {
        std::string channel = notification_channel(record, channel_id);
        if (channel.empty()) return;
        HttpPost request;
        request.url = route.url;
        request.body = notification_body(world_name, size_mb, channel);
        request.ca_file = route.ca_file;
        request.stop = stop;
        for (int attempt = 0; attempt < GATEWAY_ATTEMPTS; ++attempt) {
            std::optional<long> status;
            try {
                if (route.http) status = route.http->post_json(request);
            } catch (...) {
                // A client that throws counts as no answer.
            }
            if (status == 200) return;
            if (route.clock && !route.clock->sleep_for(GATEWAY_RETRY_WAIT_SECONDS, stop)) return;
        }
    } catch (...) {
        // Best effort: the backup's outcome never depends on the notice.
    }
}

}  // namespace quarn
