/*
 * Implements the loopback test sockets with plain blocking BSD calls. Each object owns one
 * descriptor from its constructor to its destructor; a constructor that fails closes the
 * descriptor itself before it throws, because the destructor will not run. The client's read is
 * bounded by a deadline, while the listener's accept and read wait as long as the peer takes.
 */
#include "support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quarn::test {

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

std::uint16_t free_loopback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel choose; getsockname then writes the chosen port into address.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    // The socket is closed by now, so the port is not reserved and another program could take it
    // before the caller binds it.
    return ntohs(address.sin_port);
}

LoopbackClient::LoopbackClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(port);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error("connection refused");
    }
}

LoopbackClient::~LoopbackClient() { ::close(fd_); }

void LoopbackClient::send(const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the test process. A partial send counts as a failure too.
    if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("send failed");
}

// Only the sending half is shut, so the peer's reply can still be read.
void LoopbackClient::finish_sending() { ::shutdown(fd_, SHUT_WR); }

std::optional<std::string> LoopbackClient::read_until_closed(std::chrono::milliseconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    std::string received;
    for (;;) {
        // The time left is worked out anew each round, so a peer sending in small pieces cannot
        // stretch the deadline: 300 ms into 1000, the poll gets 700.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd ready{fd_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the deadline decides.
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got == 0) return received;
        if (got < 0) return received;  // a reset also ends the stream
        received.append(buffer, static_cast<std::size_t>(got));
    }
}

PlainListener::PlainListener(std::uint16_t port, bool every_address, int backlog) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(port);
    if (every_address) address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, backlog) != 0) {
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error("cannot listen");
    }
}

PlainListener::~PlainListener() { ::close(fd_); }

std::string PlainListener::accept_and_read() {
    int connection = ::accept(fd_, nullptr, nullptr);
    std::string received;
    char buffer[4096];
    // A failed accept skips the loop and gives an empty string, the same as a peer that closes
    // without sending.
    for (ssize_t got; connection >= 0 && (got = ::recv(connection, buffer, sizeof buffer, 0)) > 0;)
        received.append(buffer, static_cast<std::size_t>(got));
    if (connection >= 0) ::close(connection);
    return received;
}

}  // namespace quarn::test
