/*
 * Claims the loopback wake-up port and sends the wake-up over POSIX sockets. Claiming makes a
 * socket, binds it and listens, then hands the descriptor to the object that accepts connections
 * and reads from them one at a time. The sender connects to the same address and writes the
 * message. Descriptors sit in a handle that closes them, so the early returns need no clean-up.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "shell/single_instance.h"

namespace quarn {

namespace {

// Owns one socket descriptor and closes it.
class SocketHandle {
public:
    explicit SocketHandle(int fd) : fd_(fd) {}
    // The source is left with -1, which its destructor skips, so the descriptor is closed once.
    SocketHandle(SocketHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    ~SocketHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

SocketHandle make_socket() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create a socket");
    return SocketHandle(fd);
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

class PosixWakeupSocket final : public WakeupSocket {
public:
    PosixWakeupSocket(SocketHandle listening, std::chrono::milliseconds receive_timeout)
        : listening_(std::move(listening)), receive_timeout_(receive_timeout) {}

protected:
    std::optional<std::string> receive_next() override {
        SocketHandle connection(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.get() < 0) {
            // Out of descriptors or the like: wait a moment instead of spinning.
            if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return std::nullopt;
        }
        timeval limit{};
        // Splits milliseconds into seconds and microseconds: 2500 gives 2 and 500000. Both zero
        // would mean no time limit at all.
        limit.tv_sec = static_cast<time_t>(receive_timeout_.count() / 1000);
        limit.tv_usec = static_cast<suseconds_t>((receive_timeout_.count() % 1000) * 1000);
        ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char buffer[wakeup_receive_limit];
        ssize_t received;
        // A signal may interrupt the wait; the receive is then tried again, with the full time
        // limit anew.
        do {
            received = ::recv(connection.get(), buffer, sizeof buffer, 0);
        } while (received < 0 && errno == EINTR);
        // Zero means the peer closed without sending; a negative result is an error or the
        // time-out.
        if (received <= 0) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(received));
    }

private:
    SocketHandle listening_;
    std::chrono::milliseconds receive_timeout_;
};

}  // namespace

std::unique_ptr<WakeupSocket> claim_wakeup_port(std::uint16_t port, std::chrono::milliseconds receive_timeout) {
    // Throws when no socket can be made, whereas a refused bind or listen gives nullptr, so the
    // caller can tell the two apart.
    SocketHandle listening = make_socket();
    // Lets a restarted copy claim the port while connections of the last one sit in TIME_WAIT;
    // on Linux it never lets a second listener onto the port.
    int on = 1;
    ::setsockopt(listening.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = loopback(port);
    if (::bind(listening.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return nullptr;
    if (::listen(listening.get(), 1) != 0) return nullptr;
    return std::make_unique<PosixWakeupSocket>(std::move(listening), receive_timeout);
}

void send_wakeup(std::uint16_t port) {
    try {
        SocketHandle socket = make_socket();
        sockaddr_in address = loopback(port);
        if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        std::string_view left = wakeup_message;
        // One send may take only part of the message: if 4 of 6 bytes go out, the next round sends
        // the other 2.
        while (!left.empty()) {
            // Without MSG_NOSIGNAL a peer that has closed would raise SIGPIPE, which by default
            // ends the process.
            ssize_t sent = ::send(socket.get(), left.data(), left.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return;
            left.remove_prefix(static_cast<std::size_t>(sent));
        }
    } catch (const std::system_error&) {
        // No socket: the wake-up is lost, and this copy ends all the same.
    }
}

}  // namespace quarn
