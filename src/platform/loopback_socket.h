#pragma once
// TCP sockets on 127.0.0.1 as each OS makes them, never inherited by the programs this one starts.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quarn {

class LoopbackSocket {
public:
    // A new socket; throws std::system_error when none can be made.
    LoopbackSocket();
    LoopbackSocket(LoopbackSocket&&) noexcept;
    LoopbackSocket& operator=(LoopbackSocket&&) noexcept;
    ~LoopbackSocket();

    // Binds 127.0.0.1:`port` for this program alone (no other program can take it over while it
    // listens, yet a restarted copy gets it at once) and listens with room for `backlog` waiting
    // connections; port 0 takes one the system chooses. The socket layer's error when it refuses
    // the bind or the listen (the port is another program's, or the system keeps it), else none.
    std::error_code listen_alone(std::uint16_t port, int backlog);
    // The port this socket is bound to; 0 when it is bound to none.
    std::uint16_t local_port() const;
    // The next connection; std::nullopt when the accept failed.
    std::optional<LoopbackSocket> accept();

    bool connect(std::uint16_t port);
    // One receive of at most `limit` bytes within `timeout`; std::nullopt after a failure, a
    // time-out or an end of the stream.
    std::optional<std::string> receive_once(std::size_t limit, std::chrono::milliseconds timeout);
    // False when the connection failed before every byte was sent.
    bool send_all(std::string_view bytes);

private:
    struct Native;  // the OS's socket
    explicit LoopbackSocket(std::unique_ptr<Native> native);
    std::unique_ptr<Native> native_;
};

}  // namespace quarn
