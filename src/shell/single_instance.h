#pragma once
// One copy per user: the running copy holds a lock in the user's settings folder and listens on a
// loopback port for "WAKEUP"; a later copy of the same user finds the lock held, sends "WAKEUP" to
// that port and ends. The port is PORT unless another program (another user's copy among them)
// holds it or the system refuses it; then the system chooses one, and the settings folder names it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/file_lock.h"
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
    // The port it listens on.
    std::uint16_t port() const;

private:
    // Waits for the next connection, receives once (at most WAKEUP_RECEIVE_LIMIT bytes, within the
    // receive time-out) and closes it. std::nullopt when the accept or the receive failed.
    std::optional<std::string> receive_next();

    LoopbackSocket listening_;
    std::chrono::milliseconds receive_timeout_;
};

// Binds 127.0.0.1:`port` (0: one the system chooses) and listens with a backlog of 1. Gives nullptr
// and the socket layer's error in `refused` when it refuses the bind or the listen (the port is
// someone else's, or the system keeps it); throws when no socket can be made. A connection's
// receive gives up after `receive_timeout`.
std::unique_ptr<WakeupSocket> claim_wakeup_port(std::uint16_t port, std::error_code& refused,
                                                std::chrono::milliseconds receive_timeout = WAKEUP_RECEIVE_TIMEOUT);
std::unique_ptr<WakeupSocket> claim_wakeup_port(std::uint16_t port,
                                                std::chrono::milliseconds receive_timeout = WAKEUP_RECEIVE_TIMEOUT);

// Connects to 127.0.0.1:`port`, sends "WAKEUP" and closes; every failure is silent.
void send_wakeup(std::uint16_t port);

// In the settings folder: the lock the running copy holds, and the port it listens on.
inline constexpr const char* INSTANCE_LOCK_FILE = "instance.lock";
inline constexpr const char* INSTANCE_PORT_FILE = "instance_port.txt";

// What the claim found.
struct InstanceClaim {
    bool later_copy = false;  // another copy of this user runs; `port` is where it listens
    std::uint16_t port = 0;   // the port the running copy listens on; 0 when it has none
    // Held by the copy that runs, until the process ends.
    std::optional<FileLock> lock;
    std::shared_ptr<WakeupSocket> socket;  // none when no port could be claimed
    // Said to the user when `preferred` could not be claimed: what failed and what the program
    // does instead. Empty when all went as planned.
    std::string problem;
    // Short and stable for each kind of problem, so the user is told of one kind once.
    std::string problem_key;
};

// Claims the running copy's place for this user: the lock in `folder` (created when missing), then
// `preferred` or, when that is refused, a port the system chooses, written down in `folder`. A
// folder that cannot hold the lock leaves only the port to go by: any refusal of `preferred` then
// counts as a running copy.
InstanceClaim claim_instance(const std::filesystem::path& folder, std::uint16_t preferred,
                             std::chrono::milliseconds receive_timeout = WAKEUP_RECEIVE_TIMEOUT);

// Returns only in the copy that now runs, after starting the listener's thread (which calls
// `on_wakeup`) and `register_autostart`; the claim it gives back is held until the process ends.
// A later copy wakes the running one and ends the process with exit code 0.
InstanceClaim enforce_single_instance_and_autostart(const std::filesystem::path& folder, std::uint16_t port,
                                                    std::function<void()> on_wakeup,
                                                    const std::function<void()>& register_autostart);

}  // namespace quarn
