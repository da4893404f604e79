/*
 * Starts Winsock 2.2 once per process, even when several threads ask at the same time, and builds
 * IPv4 loopback addresses in network byte order.
 */
#include "platform/winsock_windows.h"

#include <mutex>

namespace quarn {

void ensure_winsock() {
    static std::once_flag started;
    std::call_once(started, [] {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    });
}

sockaddr_in loopback_address(unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace quarn
