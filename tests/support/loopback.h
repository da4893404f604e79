#pragma once
// Plain TCP clients on 127.0.0.1 for tests of the wake-up port.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quarn::test {

// A port that nothing listened on a moment ago (the system's pick).
std::uint16_t free_loopback_port();

// True while something accepts connections on 127.0.0.1:`port`.
bool port_accepts(std::uint16_t port);

// One connection to 127.0.0.1:`port`.
class LoopbackClient {
public:
    // Throws std::runtime_error when the connection is refused.
    explicit LoopbackClient(std::uint16_t port);
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;
    ~LoopbackClient();

    void send(const std::string& bytes);
    // Ends our side of the stream; the peer then reads end-of-file.
    void finish_sending();
    // Everything the peer sends until it closes; std::nullopt when it did not close in time.
    std::optional<std::string> read_until_closed(std::chrono::milliseconds deadline);

private:
    int fd_ = -1;
};

// A bare listening socket standing in for some other program on a port.
class PlainListener {
public:
    // Listens on `port` of 127.0.0.1, or of every address when `every_address`, with room for
    // `backlog` connections not yet accepted (0 leaves one place on Linux, and so under Wine).
    PlainListener(std::uint16_t port, bool every_address = false, int backlog = 4);
    PlainListener(const PlainListener&) = delete;
    PlainListener& operator=(const PlainListener&) = delete;
    ~PlainListener();
    // Accepts one connection and reads it until the peer closes.
    std::string accept_and_read();

private:
    int fd_ = -1;
};

}  // namespace quarn::test
