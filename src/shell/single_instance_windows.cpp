#include <winsock2.h>

#include <system_error>
#include <thread>

#include "platform/winsock_windows.h"
#include "shell/single_instance.h"

namespace quarn {

namespace {

UniqueSocket make_socket() {
    ensure_winsock();
    // Not inherited by programs this one starts, so they cannot keep the port after it ends.
    UniqueSocket socket(::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
    if (!socket.valid()) throw std::system_error(::WSAGetLastError(), std::system_category(), "cannot create a socket");
    return socket;
}

class WindowsWakeupSocket final : public WakeupSocket {
public:
    WindowsWakeupSocket(UniqueSocket listening, std::chrono::milliseconds receive_timeout)
        : listening_(std::move(listening)), receive_timeout_(receive_timeout) {}

protected:
    std::optional<std::string> receive_next() override {
        UniqueSocket connection(::accept(listening_.get(), nullptr, nullptr));
        if (!connection.valid()) {
            // Out of resources or the like: wait a moment instead of spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return std::nullopt;
        }
        // Waited for here rather than with SO_RCVTIMEO, which not every Winsock honours.
        WSAPOLLFD readable{connection.get(), POLLRDNORM, 0};
        if (::WSAPoll(&readable, 1, static_cast<int>(receive_timeout_.count())) <= 0) return std::nullopt;
        char buffer[wakeup_receive_limit];
        int received = ::recv(connection.get(), buffer, static_cast<int>(sizeof buffer), 0);
        if (received <= 0) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(received));
    }

private:
    UniqueSocket listening_;
    std::chrono::milliseconds receive_timeout_;
};

}  // namespace

std::unique_ptr<WakeupSocket> claim_wakeup_port(std::uint16_t port, std::chrono::milliseconds receive_timeout) {
    UniqueSocket listening = make_socket();
    // Without it Windows lets another program bind the same port with SO_REUSEADDR and take over
    // the wake-ups; with it the port is this copy's alone while it runs.
    BOOL on = TRUE;
    ::setsockopt(listening.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in address = loopback_address(port);
    if (::bind(listening.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return nullptr;
    if (::listen(listening.get(), 1) != 0) return nullptr;
    return std::make_unique<WindowsWakeupSocket>(std::move(listening), receive_timeout);
}

void send_wakeup(std::uint16_t port) {
    try {
        UniqueSocket socket = make_socket();
        sockaddr_in address = loopback_address(port);
        if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        std::string_view left = wakeup_message;
        while (!left.empty()) {
            int sent = ::send(socket.get(), left.data(), static_cast<int>(left.size()), 0);
            if (sent <= 0) return;
            left.remove_prefix(static_cast<std::size_t>(sent));
        }
    } catch (const std::system_error&) {
        // No socket: the wake-up is lost, and this copy ends all the same.
    }
}

}  // namespace quarn
