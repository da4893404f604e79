#include "shell/single_instance.h"

#include <cstdlib>
#include <fstream>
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

std::unique_ptr<WakeupSocket> claim_wakeup_port(std::uint16_t port, std::error_code& refused,
                                                std::chrono::milliseconds receive_timeout) {
    LoopbackSocket listening;
    refused = listening.listen_alone(port, 1);
    if (refused) return nullptr;
    return std::make_unique<WakeupSocket>(std::move(listening), receive_timeout);
}

std::unique_ptr<WakeupSocket> claim_wakeup_port(std::uint16_t port, std::chrono::milliseconds receive_timeout) {
    std::error_code refused;
    return claim_wakeup_port(port, refused, receive_timeout);
}

std::uint16_t WakeupSocket::port() const { return listening_.local_port(); }

void send_wakeup(std::uint16_t port) {
    try {
        LoopbackSocket socket;
        if (socket.connect(port)) socket.send_all(WAKEUP_MESSAGE);
    } catch (const std::system_error&) {
        // No socket: the wake-up is lost, and this copy ends all the same.
    }
}

namespace {

// The port the running copy wrote down; std::nullopt when there is none to read.
std::optional<std::uint16_t> recorded_port(const std::filesystem::path& folder) {
    std::ifstream file(folder / INSTANCE_PORT_FILE, std::ios::binary);
    long value = 0;
    if (!(file >> value) || value < 1 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Written whole or not at all, so a later copy never reads half a number.
void record_port(const std::filesystem::path& folder, std::uint16_t port) {
    const std::filesystem::path written = folder / (std::string(INSTANCE_PORT_FILE) + ".new");
    {
        std::ofstream file(written, std::ios::binary | std::ios::trunc);
        file << port << "\n";
        if (!file.flush()) return;
    }
    std::error_code ignored;
    std::filesystem::rename(written, folder / INSTANCE_PORT_FILE, ignored);
}

// The first sentence of the notice: why `port` could not be had.
std::string refusal_text(std::uint16_t port, const std::error_code& refused, std::string& key) {
    const std::string named = "port " + std::to_string(port);
    if (refused == std::errc::address_in_use) {
        key = "port in use";
        return "Another program, or QUARN Backup Tavorin of another user on this computer, holds " + named + ".";
    }
    if (refused == std::errc::permission_denied) {
        key = "port refused";
        return "The system refuses " + named +
               " to this program: another user's program may hold it, or on Windows it "
               "may lie in a range kept for Hyper-V or WSL.";
    }
    key = "port failed";
    return "QUARN Backup Tavorin could not claim " + named + ": " + refused.message() + ".";
}

}  // namespace

InstanceClaim claim_instance(const std::filesystem::path& folder, std::uint16_t preferred,
                             std::chrono::milliseconds receive_timeout) {
    InstanceClaim claim;
    bool locked = false;
    try {
        std::filesystem::create_directories(folder);
        claim.lock = FileLock::try_lock(folder / INSTANCE_LOCK_FILE);
        if (!claim.lock) {
            // A copy of ours runs for this user: it listens where it wrote down, or on the port.
            claim.later_copy = true;
            claim.port = recorded_port(folder).value_or(preferred);
            return claim;
        }
        locked = true;
    } catch (const std::filesystem::filesystem_error&) {
        // No lock can be had: the port alone tells whether a copy runs.
    }
    std::error_code refused;
    claim.socket = claim_wakeup_port(preferred, refused, receive_timeout);
    if (!claim.socket && !locked) {
        claim.later_copy = true;
        claim.port = preferred;
        return claim;
    }
    if (!claim.socket) {
        claim.problem = refusal_text(preferred, refused, claim.problem_key);
        std::error_code none_free;
        claim.socket = claim_wakeup_port(0, none_free, receive_timeout);
        if (claim.socket) {
            claim.problem += " This copy listens on port " + std::to_string(claim.socket->port()) +
                             " instead, and starting the program again still brings up its window.";
        } else {
            claim.problem_key += ", no port";
            claim.problem += " No other port could be claimed either (" + none_free.message() +
                             "), so starting the program again will not bring up this window: open it from the "
                             "icon in the notification area.";
        }
    }
    if (claim.socket) {
        claim.port = claim.socket->port();
        record_port(folder, claim.port);
    }
    return claim;
}

InstanceClaim enforce_single_instance_and_autostart(const std::filesystem::path& folder, std::uint16_t port,
                                                    std::function<void()> on_wakeup,
                                                    const std::function<void()>& register_autostart) {
    InstanceClaim claim = claim_instance(folder, port);
    if (claim.later_copy) {
        pass_foreground_to_running_copy();
        send_wakeup(claim.port);
        std::exit(0);
    }
    // The socket is never closed: the port stays claimed until the process ends.
    if (claim.socket) {
        std::thread([socket = claim.socket, on_wakeup = std::move(on_wakeup)] {
            socket->listen_for_wakeup(on_wakeup);
        }).detach();
    }
    register_autostart();
    return claim;
}

}  // namespace quarn
