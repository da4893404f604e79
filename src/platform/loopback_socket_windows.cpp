/*
 * Carries the same loopback connections over Winsock: a socket listens and accepts, or connects,
 * and then exchanges bytes. Construction goes through new_socket, which readies Winsock before the
 * first socket call. Failures are read from WSAGetLastError, not errno; listen_alone translates
 * them for its caller, while the other calls reduce them to an empty result, 0 or false. The
 * handle belongs to Native, which moves from object to object by pointer.
 */
#include "platform/loopback_socket.h"

#include <winsock2.h>

#include <system_error>
#include <vector>

#include "platform/winsock_windows.h"

namespace quarn {

struct LoopbackSocket::Native {
    explicit Native(SOCKET handle) : socket(handle) {}
    UniqueSocket socket;
};

namespace {

// Winsock calls fail until the library has been started, so ensure_winsock must stay first. The
// no-inherit flag is given at creation, leaving no moment in which a program started by another
// thread could inherit the handle.
SOCKET new_socket() {
    ensure_winsock();
    return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

// The two refusals a caller tells apart, as the portable conditions; any other as Winsock gives it.
std::error_code listen_error(int code) {
    if (code == WSAEADDRINUSE) return std::make_error_code(std::errc::address_in_use);
    if (code == WSAEACCES) return std::make_error_code(std::errc::permission_denied);
    return std::error_code(code, std::system_category());
}

}  // namespace

LoopbackSocket::LoopbackSocket() : native_(std::make_unique<Native>(new_socket())) {
    // The error code is kept per thread and a later Winsock call may overwrite it, so it is read
    // straight away.
    if (!native_->socket.valid()) {
        throw std::system_error(::WSAGetLastError(), std::system_category(), "cannot create a socket");
    }
}
LoopbackSocket::LoopbackSocket(std::unique_ptr<Native> native) : native_(std::move(native)) {}
LoopbackSocket::LoopbackSocket(LoopbackSocket&&) noexcept = default;
LoopbackSocket& LoopbackSocket::operator=(LoopbackSocket&&) noexcept = default;
LoopbackSocket::~LoopbackSocket() = default;

std::error_code LoopbackSocket::listen_alone(std::uint16_t port, int backlog) {
    // Without it Windows lets another program bind the same port with SO_REUSEADDR and take over;
    // with it the port is this program's alone while it listens.
    BOOL on = TRUE;
    ::setsockopt(native_->socket.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    // The exclusive option has to be set before this bind; Winsock does not accept it on a socket
    // already bound.
    sockaddr_in address = loopback_address(port);
    if (::bind(native_->socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(native_->socket.get(), backlog) != 0)
        return listen_error(::WSAGetLastError());
    return {};
}

std::uint16_t LoopbackSocket::local_port() const {
    sockaddr_in address{};
    int size = sizeof address;
    // Winsock refuses this call on an unbound socket, which gives the 0; a bound one reports its
    // port in network byte order.
    if (::getsockname(native_->socket.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
}

std::optional<LoopbackSocket> LoopbackSocket::accept() {
    auto connection = std::make_unique<Native>(::accept(native_->socket.get(), nullptr, nullptr));
    if (!connection->socket.valid()) return std::nullopt;
    return LoopbackSocket(std::move(connection));
}

bool LoopbackSocket::connect(std::uint16_t port) {
    sockaddr_in address = loopback_address(port);
    return ::connect(native_->socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

std::optional<std::string> LoopbackSocket::receive_once(std::size_t limit, std::chrono::milliseconds timeout) {
    // Waited for here rather than with SO_RCVTIMEO, which not every Winsock honours.
    WSAPOLLFD readable{native_->socket.get(), POLLRDNORM, 0};
    // One test covers both a failure (-1) and a time-out (0). A timeout of 0 only looks without
    // waiting.
    if (::WSAPoll(&readable, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
    std::vector<char> buffer(limit);
    int received = ::recv(native_->socket.get(), buffer.data(), static_cast<int>(buffer.size()), 0);
    // 0 means the peer closed its side in good order, -1 an error; the caller sees no difference.
    if (received <= 0) return std::nullopt;
    // May hold fewer bytes than `limit`: TCP keeps no message borders, so a caller expecting more
    // must call again.
    return std::string(buffer.data(), static_cast<std::size_t>(received));
}

bool LoopbackSocket::send_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // No flag is needed here, since Windows reports a closed connection as an error and raises
        // no signal.
        int sent = ::send(native_->socket.get(), bytes.data(), static_cast<int>(bytes.size()), 0);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

}  // namespace quarn
