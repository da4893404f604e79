#pragma once
// One copy per machine: the running copy holds a loopback port and listens on it for "WAKEUP";
// a later copy finds the port taken, sends "WAKEUP" and ends.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/loopback_socket.h"

namespace quarn {

inline constexpr std::uint16_t PORT = 45555;
inline constexpr std::string_view WAKEUP_MESSAGE = "WAKEUP";
// The listener reads one receive of at most this many bytes per connection.
inline constexpr std::size_t WAKEUP_RECEIVE_LIMIT = 1024;
// A peer that connects and stays silent is dropped after this long, so it cannot hold up later wake-ups.
inline constexpr std::chrono::milliseconds WAKEUP_RECEIVE_TIMEOUT{2000};

// PORT, or for tests that run side by side the port in QUARN_WAKEUP_PORT.
std::uint16_t wakeup_port();

// True when the received bytes hold "WAKEUP" anywhere, byte for byte.
bool holds_wakeup(std::string_view received);

// The claimed wake-up port: a listening loopback socket, held until the process ends.
class WakeupSocket {
public:
    WakeupSocket(LoopbackSocket listening, std::chrono::milliseconds receive_timeout);
    // Serves connections one after another, for ever: calls `on_wakeup` for every connection whose
    // one receive holds "WAKEUP". Nothing is ever sent back.
    void listen_for_wakeup(const std::function<void()>& on_wakeup);

private:
    // Waits for the next connection, receives once (at most WAKEUP_RECEIVE_LIMIT bytes, within the
    // receive time-out) and closes it. std::nullopt when the accept or the receive failed.
    std::optional<std::string> receive_next();

    LoopbackSocket listening_;
    std::chrono::milliseconds receive_timeout_;
};

// Binds 127.0.0.1:`port` and listens with a backlog of 1. Gives nullptr when the socket layer
// refuses the bind or the listen (the port is someone else's); throws when no socket can be made.
// A connection's receive gives up after `receive_timeout`.
std::unique_ptr<WakeupSocket> claim_wakeup_port(std::uint16_t port,
                                                std::chrono::milliseconds receive_timeout = WAKEUP_RECEIVE_TIMEOUT);

// Connects to 127.0.0.1:`port`, sends "WAKEUP" and closes; every failure is silent.
void send_wakeup(std::uint16_t port);

// Returns only in the copy that now holds the wake-up port, after starting the listener's thread
// (which calls `on_wakeup`) and `register_autostart`. Any other copy wakes the running one and
// ends the process with exit code 0.
void enforce_single_instance_and_autostart(std::uint16_t port, std::function<void()> on_wakeup,
                                           const std::function<void()>& register_autostart);

}  // namespace quarn
