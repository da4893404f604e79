#pragma once
// Winsock must be started once per process before any socket call; it stays up until the end.
#include <winsock2.h>

namespace quarn {

void ensure_winsock();

// Owns one socket and closes it.
class UniqueSocket {
public:
    explicit UniqueSocket(SOCKET socket = INVALID_SOCKET) : socket_(socket) {}
    UniqueSocket(UniqueSocket&& other) noexcept : socket_(other.socket_) { other.socket_ = INVALID_SOCKET; }
    UniqueSocket(const UniqueSocket&) = delete;
    UniqueSocket& operator=(const UniqueSocket&) = delete;
    ~UniqueSocket() {
        if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    }
    SOCKET get() const { return socket_; }
    bool valid() const { return socket_ != INVALID_SOCKET; }

private:
    SOCKET socket_;
};

// 127.0.0.1:`port`.
sockaddr_in loopback_address(unsigned short port);

}  // namespace quarn
