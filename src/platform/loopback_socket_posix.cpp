/*
 * Wraps a POSIX TCP socket for either end of a connection on 127.0.0.1. A new socket goes one of
 * two ways: listen_alone and then accept, which gives each connection a socket of its own, or
 * connect. After that, receive_once and send_all move bytes on the connected socket. The
 * descriptor sits in Native behind a pointer, so a moved-from object has none and may only be
 * assigned to or destroyed.
 */
#include "platform/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/file_descriptor_posix.h"

namespace quarn {

namespace {

// Port and address are stored in network byte order: port 8080 (0x1F90) lies in memory as 1F 90 on
// any machine.
sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

struct LoopbackSocket::Native {
    explicit Native(int descriptor) : fd(descriptor) {}
    FileDescriptor fd;
};

LoopbackSocket::LoopbackSocket() : native_(std::make_unique<Native>(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))) {
    if (!native_->fd.valid()) throw std::system_error(errno, std::generic_category(), "cannot create a socket");
}
LoopbackSocket::LoopbackSocket(std::unique_ptr<Native> native) : native_(std::move(native)) {}
LoopbackSocket::LoopbackSocket(LoopbackSocket&&) noexcept = default;
LoopbackSocket& LoopbackSocket::operator=(LoopbackSocket&&) noexcept = default;
// Defaulted here, not in the header, because deleting Native needs its full definition.
LoopbackSocket::~LoopbackSocket() = default;

std::error_code LoopbackSocket::listen_alone(std::uint16_t port, int backlog) {
    // Lets a restarted copy claim the port while connections of the last one sit in TIME_WAIT;
    // on Linux it never lets a second listener onto the port.
    int on = 1;
    ::setsockopt(native_->fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = loopback(port);
    if (::bind(native_->fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(native_->fd.get(), backlog) != 0)
        return std::error_code(errno, std::generic_category());
    return {};
}

std::uint16_t LoopbackSocket::local_port() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    // An unbound socket reports port 0 as well. After listen_alone(0, ...) this yields the port
    // the system chose.
    if (::getsockname(native_->fd.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
}

std::optional<LoopbackSocket> LoopbackSocket::accept() {
    int connection;
    do {
        // An accepted socket does not take over the listener's close-on-exec flag, so it is asked
        // for again.
        connection = ::accept4(native_->fd.get(), nullptr, nullptr, SOCK_CLOEXEC);
    } while (connection < 0 && errno == EINTR);
    if (connection < 0) return std::nullopt;
    return LoopbackSocket(std::make_unique<Native>(connection));
}

bool LoopbackSocket::connect(std::uint16_t port) {
    sockaddr_in address = loopback(port);
    return ::connect(native_->fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

std::optional<std::string> LoopbackSocket::receive_once(std::size_t limit, std::chrono::milliseconds timeout) {
    pollfd readable{native_->fd.get(), POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&readable, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    // 0 is a time-out. A hang-up or socket error also counts as ready, and recv then reports it.
    if (ready <= 0) return std::nullopt;
    std::vector<char> buffer(limit);
    ssize_t received;
    do {
        received = ::recv(native_->fd.get(), buffer.data(), buffer.size(), 0);
    } while (received < 0 && errno == EINTR);
    if (received <= 0) return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(received));
}

bool LoopbackSocket::send_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed raises SIGPIPE, which
        // ends the process by default.
        ssize_t sent = ::send(native_->fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        // The kernel may take only part: if 4 of 10 bytes went out, the next round offers the
        // other 6.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

}  // namespace quarn
