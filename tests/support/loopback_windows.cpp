/*
 * Gives tests blocking TCP on Winsock: a port to use, a client that connects, sends and reads
 * against a deadline, and a listener that drains one connection per call. Both classes get their
 * socket from new_socket and hand it to fd_ only once setup has succeeded. A constructor that
 * fails closes the socket itself before throwing, because no destructor runs for an object that
 * was never completed. In an exchange the client calls send, then finish_sending so that a peer
 * reading to the end can stop, then read_until_closed.
 */
#include "support/loopback.h"

#include <winsock2.h>

#include <stdexcept>

#include "platform/winsock_windows.h"

namespace quarn::test {

namespace {

SOCKET new_socket() {
    ensure_winsock();
    // Without the no-inherit flag a child process started by a test could keep a copy of the
    // socket, and the peer would not see the stream end when this side closes.
    return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

SOCKET as_socket(int fd) { return static_cast<SOCKET>(fd); }

}  // namespace

std::uint16_t free_loopback_port() {
    UniqueSocket socket(new_socket());
    // Port 0 lets the system choose, and getsockname reads the choice back. The probe socket is
    // gone on return, so the caller can bind the port itself.
    sockaddr_in address = loopback_address(0);
    int length = sizeof address;
    if (!socket.valid() || ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("no free loopback port");
    }
    return ::ntohs(address.sin_port);
}

// The socket is kept in the header's int: Winsock's handles fit it on 64-bit Windows in practice.
LoopbackClient::LoopbackClient(std::uint16_t port) {
    SOCKET socket = new_socket();
    sockaddr_in address = loopback_address(port);
    if (socket == INVALID_SOCKET || ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (socket != INVALID_SOCKET) ::closesocket(socket);
        throw std::runtime_error("connection refused");
    }
    fd_ = static_cast<int>(socket);
}

LoopbackClient::~LoopbackClient() { ::closesocket(as_socket(fd_)); }

void LoopbackClient::send(const std::string& bytes) {
    if (::send(as_socket(fd_), bytes.data(), static_cast<int>(bytes.size()), 0) != static_cast<int>(bytes.size()))
        throw std::runtime_error("send failed");
}

void LoopbackClient::finish_sending() { ::shutdown(as_socket(fd_), SD_SEND); }

std::optional<std::string> LoopbackClient::read_until_closed(std::chrono::milliseconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    std::string received;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // The deadline covers the whole read, not each chunk: with 500 ms given and 300 ms used,
        // the next poll gets 200. On expiry the bytes so far are dropped. The check also keeps a
        // negative timeout, which would wait without limit, from reaching WSAPoll.
        if (left.count() <= 0) return std::nullopt;
        WSAPOLLFD ready{as_socket(fd_), POLLRDNORM, 0};
        if (::WSAPoll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        int got = ::recv(as_socket(fd_), buffer, sizeof buffer, 0);
        if (got <= 0) return received;  // closed, or reset: the stream ends either way
        received.append(buffer, static_cast<std::size_t>(got));
    }
}

PlainListener::PlainListener(std::uint16_t port, bool every_address, int backlog) {
    SOCKET socket = new_socket();
    sockaddr_in address = loopback_address(port);
    if (every_address) address.sin_addr.s_addr = ::htonl(INADDR_ANY);
    if (socket == INVALID_SOCKET || ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket, backlog) != 0) {
        if (socket != INVALID_SOCKET) ::closesocket(socket);
        throw std::runtime_error("cannot listen");
    }
    fd_ = static_cast<int>(socket);
}

PlainListener::~PlainListener() { ::closesocket(as_socket(fd_)); }

std::string PlainListener::accept_and_read() {
    UniqueSocket connection(::accept(as_socket(fd_), nullptr, nullptr));
    std::string received;
    char buffer[4096];
    // Reads until the peer closes or shuts down its sending half; a failed accept skips the loop
    // and yields an empty string.
    for (int got; connection.valid() && (got = ::recv(connection.get(), buffer, sizeof buffer, 0)) > 0;)
        received.append(buffer, static_cast<std::size_t>(got));
    return received;
}

}  // namespace quarn::test
