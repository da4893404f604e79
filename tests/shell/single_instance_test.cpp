/*
 * Checks how one running copy claims a loopback port and how later copies wake it. A copy that
 * gets the port listens on it and calls its callback when the bytes WAKEUP arrive; a copy that is
 * refused sends those bytes instead. The tests take free ports and run listeners on detached
 * threads, so whatever such a thread touches has to outlive the test that started it.
 */
#include "shell/single_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/loopback.h"
#include "support/sandbox.h"
#include "support/wait.h"

namespace quarn {
namespace {

using namespace std::chrono_literals;
using test::LoopbackClient;

TEST(HoldsWakeup, FindsTheSixUpperCaseBytesAnywhere) {
    EXPECT_TRUE(holds_wakeup("WAKEUP"));
    EXPECT_TRUE(holds_wakeup("xxWAKEUPyy"));
    // The length is given because the text begins with a NUL, at which a plain C string would end:
    // 1 + 6 + 1 = 8 bytes.
    EXPECT_TRUE(holds_wakeup(std::string("\0WAKEUP\n", 8)));
    EXPECT_FALSE(holds_wakeup("wakeup"));
    EXPECT_FALSE(holds_wakeup("WAKE"));
    EXPECT_FALSE(holds_wakeup("WAKE UP"));
    EXPECT_FALSE(holds_wakeup(""));
}

TEST(WakeupPort, IsFixedUnlessATestNamesAnother) {
    struct Case {
        std::optional<std::string> value;
        std::uint16_t expected;
    };
    for (const Case& c : std::vector<Case>{{std::nullopt, 45555},
                                           {"", 45555},
                                           {"47123", 47123},
                                           {"0", 45555},
                                           {"65536", 45555},
                                           {"12x", 45555},
                                           {"-5", 45555}}) {
        // Lives for one round, so each case starts from its own value. 65536 is one more than a
        // 16-bit port can hold and falls back like 0 and text that is not a whole number.
        test::ScopedEnv port("QUARN_WAKEUP_PORT", c.value);
        EXPECT_EQ(wakeup_port(), c.expected) << c.value.value_or("(unset)");
    }
}

// A claimed port with its listener running for the rest of the test binary's life.
struct Listener {
    std::uint16_t port = test::free_loopback_port();
    std::atomic<int> wakeups{0};

    // The detached thread keeps using this object, so tests declare it static.
    explicit Listener(std::chrono::milliseconds receive_timeout = 2000ms) {
        std::shared_ptr<WakeupSocket> socket = claim_wakeup_port(port, receive_timeout);
        // A constructor cannot use GoogleTest's fatal assertions, so a taken port is reported by
        // throwing.
        if (!socket) throw std::runtime_error("port taken");
        // The copied shared_ptr keeps the socket open after the constructor returns.
        std::thread([socket, this] { socket->listen_for_wakeup([this] { ++wakeups; }); }).detach();
    }
};

TEST(WakeupListener, ShowsOnlyForWakeupAndNeverAnswers) {
    static Listener listener;
    // Connections are served one after another, so once the last one has woken the listener,
    // every earlier one has been judged.
    const std::vector<std::string> ignored = {"wakeup", "WAKE", "", std::string(1024, 'x') + "WAKEUP",
                                              std::string(1020, 'x') + "WAKEUP"};
    // The two long inputs put WAKEUP beyond the first 1024 bytes or across that border: after 1020
    // x's just WAKE falls inside them. Neither may wake the listener.
    for (const auto& bytes : ignored) {
        LoopbackClient client(listener.port);
        if (!bytes.empty()) client.send(bytes);
        // Ends the input, so the listener need not wait for its receive timeout; for the empty
        // case this is all the peer does.
        client.finish_sending();
        EXPECT_EQ(client.read_until_closed(3s), "") << bytes.substr(0, 20);
    }
    LoopbackClient waking(listener.port);
    waking.send("xxWAKEUPyy");
    EXPECT_EQ(waking.read_until_closed(3s), "");
    EXPECT_TRUE(test::wait_until([&] { return listener.wakeups == 1; }, 3s));
    // Still exactly one, so none of the ignored inputs was counted.
    EXPECT_EQ(listener.wakeups, 1);
}

TEST(WakeupListener, ASilentPeerIsDroppedAfterTheReceiveTimeout) {
    static Listener listener(100ms);
    LoopbackClient silent(listener.port);
    // Waits its turn behind the silent peer, so it is served after the 100 ms timeout has dropped
    // that one.
    LoopbackClient waking(listener.port);
    waking.send("WAKEUP");
    EXPECT_TRUE(test::wait_until([&] { return listener.wakeups == 1; }, 2s));
    // The silent peer was closed without an answer.
    EXPECT_EQ(silent.read_until_closed(1s), "");
}

TEST(WakeupListener, AFailingShowDoesNotStopIt) {
    std::uint16_t port = test::free_loopback_port();
    std::shared_ptr<WakeupSocket> socket = claim_wakeup_port(port);
    ASSERT_TRUE(socket);
    // Static, because the detached thread may run on after the test returns.
    static std::atomic<int> calls{0};
    std::thread([socket] {
        socket->listen_for_wakeup([] {
            ++calls;
            throw std::runtime_error("no window yet");
        });
    }).detach();
    send_wakeup(port);
    // The second call can be counted only if the listener survived the first exception.
    send_wakeup(port);
    EXPECT_TRUE(test::wait_until([] { return calls == 2; }, 3s));
}

TEST(ClaimWakeupPort, ASecondClaimIsRefusedAndALaterCopySendsExactlyWakeup) {
    std::uint16_t port = test::free_loopback_port();
    auto first = claim_wakeup_port(port);
    ASSERT_TRUE(first);
    EXPECT_FALSE(claim_wakeup_port(port));

    // What a later copy sends, as a plain listener on another port sees it.
    std::uint16_t other = test::free_loopback_port();
    test::PlainListener plain(other);
    send_wakeup(other);
    EXPECT_EQ(plain.accept_and_read(), "WAKEUP");
}

TEST(ClaimWakeupPort, APortHeldByAnotherProgramCountsAsARunningCopy) {
    std::uint16_t port = test::free_loopback_port();
    test::PlainListener other(port, true);
    EXPECT_FALSE(claim_wakeup_port(port));
    // The bytes wait in the accepted backlog until the next line reads them.
    send_wakeup(port);
    EXPECT_EQ(other.accept_and_read(), "WAKEUP");
}

}  // namespace
}  // namespace quarn
