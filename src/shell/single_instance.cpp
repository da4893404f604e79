#include "shell/single_instance.h"

#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "core/locations.h"
#include "shell/foreground.h"

namespace quarn {

std::uint16_t wakeup_port() {
    std::string text = environment_value("QUARN_WAKEUP_PORT");
    if (text.empty()) return PORT;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || value < 1 || value > 65535) return PORT;
    return static_cast<std::uint16_t>(value);
}

bool holds_wakeup(std::string_view received) { return received.find(WAKEUP_MESSAGE) != std::string_view::npos; }

WakeupSocket::WakeupSocket(LoopbackSocket listening, std::chrono::milliseconds receive_timeout)
    : listening_(std::move(listening)), receive_timeout_(receive_timeout) {}

void WakeupSocket::listen_for_wakeup(const std::function<void()>& on_wakeup) {
    for (;;) {
        std::optional<std::string> received = receive_next();
        if (!received || !holds_wakeup(*received)) continue;
        try {
            on_wakeup();
        } catch (...) {
            // No window yet, or the show failed: the next connection is served all the same.
        }
    }
}

std::optional<std::string> WakeupSocket::receive_next() {
    std::optional<LoopbackSocket> connection = listening_.accept();
    if (!connection) {
        // Out of descriptors or the like: wait a moment instead of spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return std::nullopt;
    }
    return connection->receive_once(WAKEUP_RECEIVE_LIMIT, receive_timeout_);
}

std::unique_ptr<WakeupSocket> claim_wakeup_port(std::uint16_t port, std::chrono::milliseconds receive_timeout) {
    LoopbackSocket listening;
    if (!listening.listen_alone(port, 1)) return nullptr;
    return std::make_unique<WakeupSocket>(std::move(listening), receive_timeout);
}

void send_wakeup(std::uint16_t port) {
    try {
        LoopbackSocket socket;
        if (socket.connect(port)) socket.send_all(WAKEUP_MESSAGE);
    } catch (const std::system_error&) {
        // No socket: the wake-up is lost, and this copy ends all the same.
    }
}

void enforce_single_instance_and_autostart(std::uint16_t port, std::function<void()> on_wakeup,
                                           const std::function<void()>& register_autostart) {
    std::shared_ptr<WakeupSocket> socket = claim_wakeup_port(port);
    if (!socket) {
        pass_foreground_to_running_copy();
        send_wakeup(port);
        std::exit(0);
    }
    // The socket is never closed: the port stays claimed until the process ends.
    std::thread([socket, on_wakeup = std::move(on_wakeup)] { socket->listen_for_wakeup(on_wakeup); }).detach();
    register_autostart();
}

}  // namespace quarn
