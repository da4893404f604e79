/*
 * Checks how a running copy holds its place for one user and how a later copy finds and wakes it,
 * over real loopback sockets. claim_wakeup_port takes a port and listen_for_wakeup serves it,
 * while claim_instance adds a lock and a file naming the port actually taken. The listeners run on
 * detached threads that outlast their tests, so each thread shares ownership of its socket and the
 * counters it raises are static. Ports come from free_loopback_port, which keeps the tests off the
 * program's usual one.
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
    // The length is given because the text starts with a null byte, which would otherwise end it
    // at once: 1 null, 6 letters and 1 line break make 8.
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
    // Anything but a whole number from 1 to 65535 falls back to the fixed port. 65536 is one more
    // than 16 bits hold and would wrap to 0, and 0 would ask the system for any free port.
    for (const Case& c : std::vector<Case>{{std::nullopt, 45555},
                                           {"", 45555},
                                           {"47123", 47123},
                                           {"0", 45555},
                                           {"65536", 45555},
                                           {"12x", 45555},
                                           {"-5", 45555}}) {
        test::ScopedEnv port("QUARN_WAKEUP_PORT", c.value);
        EXPECT_EQ(wakeup_port(), c.expected) << c.value.value_or("(unset)");
    }
}

// A claimed port with its listener running for the rest of the test binary's life.
struct Listener {
    std::uint16_t port = test::free_loopback_port();
    std::atomic<int> wakeups{0};

    explicit Listener(std::chrono::milliseconds receive_timeout = 2000ms) {
        std::shared_ptr<WakeupSocket> socket = claim_wakeup_port(port, receive_timeout);
        // Thrown because a fatal gtest assertion cannot be used in a constructor.
        if (!socket) throw std::runtime_error("port taken");
        // The thread owns a share of the socket but holds a bare pointer to this object, so a
        // Listener must outlive its test; the tests declare it static.
        std::thread([socket, this] { socket->listen_for_wakeup([this] { ++wakeups; }); }).detach();
    }
};

TEST(WakeupListener, ShowsOnlyForWakeupAndNeverAnswers) {
    static Listener listener;
    // Connections are served one after another, so once the last one has woken the listener,
    // every earlier one has been judged.
    const std::vector<std::string> ignored = {"wakeup", "WAKE", "", std::string(1024, 'x') + "WAKEUP",
                                              std::string(1020, 'x') + "WAKEUP"};
    for (const auto& bytes : ignored) {
        LoopbackClient client(listener.port);
        if (!bytes.empty()) client.send(bytes);
        // Ending the sending side tells the listener that no more bytes will come, so the client
        // that sends nothing need not wait out the receive timeout.
        client.finish_sending();
        EXPECT_EQ(client.read_until_closed(3s), "") << bytes.substr(0, 20);
    }
    LoopbackClient waking(listener.port);
    waking.send("xxWAKEUPyy");
    EXPECT_EQ(waking.read_until_closed(3s), "");
    // The counter rises on the listener's thread, so it is waited for. Had an ignored connection
    // counted too, it would pass 1 and the check below would fail.
    EXPECT_TRUE(test::wait_until([&] { return listener.wakeups == 1; }, 3s));
    EXPECT_EQ(listener.wakeups, 1);
}

TEST(WakeupListener, ASilentPeerIsDroppedAfterTheReceiveTimeout) {
    static Listener listener(100ms);
    // Connects first and is therefore served first: the waking client behind it gets its turn once
    // this one has been dropped.
    LoopbackClient silent(listener.port);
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
    static std::atomic<int> calls{0};
    std::thread([socket] {
        // The handler throws on each call, so a count of 2 shows that the listener survived the
        // first exception and served the next connection.
        socket->listen_for_wakeup([] {
            ++calls;
            throw std::runtime_error("no window yet");
        });
    }).detach();
    send_wakeup(port);
    send_wakeup(port);
    EXPECT_TRUE(test::wait_until([] { return calls == 2; }, 3s));
}

TEST(ClaimWakeupPort, ASecondClaimIsRefusedAndALaterCopySendsExactlyWakeup) {
    std::uint16_t port = test::free_loopback_port();
    auto first = claim_wakeup_port(port);
    ASSERT_TRUE(first);
    // The first claim must still be alive here, since its socket is what holds the port.
    EXPECT_FALSE(claim_wakeup_port(port));

    // What a later copy sends, as a plain listener on another port sees it.
    std::uint16_t other = test::free_loopback_port();
    test::PlainListener plain(other);
    // Both ends are on this one thread: send_wakeup has to return before the connection is
    // accepted, so it cannot wait for an answer.
    send_wakeup(other);
    EXPECT_EQ(plain.accept_and_read(), "WAKEUP");
}

TEST(ClaimWakeupPort, APortHeldByAnotherProgramIsRefusedWithItsReason) {
    std::uint16_t port = test::free_loopback_port();
    test::PlainListener other(port, true);
    std::error_code refused;
    EXPECT_FALSE(claim_wakeup_port(port, refused));
    // Comparing with std::errc matches the system's own error number by meaning, so the check
    // holds on each platform.
    EXPECT_EQ(refused, std::errc::address_in_use) << refused.message();
}

// The running copy's place for one user: the lock in the settings folder and the port it wrote down.
class ClaimInstance : public test::SandboxTest {
protected:
    std::filesystem::path folder() const { return root() / "settings"; }
    std::string recorded() const { return test::read_file(folder() / INSTANCE_PORT_FILE); }
};

TEST_F(ClaimInstance, TheFirstCopyTakesThePortAndALaterOneIsSentThere) {
    const std::uint16_t port = test::free_loopback_port();
    InstanceClaim first = claim_instance(folder(), port);
    EXPECT_FALSE(first.later_copy);
    ASSERT_TRUE(first.socket);
    EXPECT_EQ(first.port, port);
    EXPECT_EQ(first.problem, "");
    EXPECT_EQ(recorded(), std::to_string(port) + "\n");

    // The first claim is still in scope and keeps the lock. The later copy gets no socket and no
    // lock of its own, just the port to send its wake-up to.
    InstanceClaim later = claim_instance(folder(), port);
    EXPECT_TRUE(later.later_copy);
    EXPECT_EQ(later.port, port);
    EXPECT_FALSE(later.socket);
    EXPECT_FALSE(later.lock);
}

TEST_F(ClaimInstance, APortHeldByAnotherProgramIsNoRunningCopy) {
    const std::uint16_t port = test::free_loopback_port();
    test::PlainListener other(port, true);
    // The lock is free although the port is not, and the lock decides: this is the first copy, and
    // it must listen elsewhere.
    InstanceClaim first = claim_instance(folder(), port);
    EXPECT_FALSE(first.later_copy);
    ASSERT_TRUE(first.socket) << first.problem;
    // The system chose another port; the user is told, and the settings folder names it.
    EXPECT_NE(first.port, port);
    EXPECT_EQ(first.problem_key, "port in use");
    EXPECT_NE(first.problem.find("holds port " + std::to_string(port) + "."), std::string::npos) << first.problem;
    EXPECT_NE(first.problem.find("listens on port " + std::to_string(first.port) + " instead"), std::string::npos)
        << first.problem;
    EXPECT_EQ(recorded(), std::to_string(first.port) + "\n");

    // A later copy of the same user finds it there, and its wake-up arrives. (The listener's thread
    // outlives the test, and so does what it counts.)
    static std::atomic<int> wakeups{0};
    std::thread([socket = first.socket] { socket->listen_for_wakeup([] { ++wakeups; }); }).detach();
    // Asks for the same busy port as before, so the right answer can only come from the port
    // written in the settings folder.
    InstanceClaim later = claim_instance(folder(), port);
    ASSERT_TRUE(later.later_copy);
    EXPECT_EQ(later.port, first.port);
    send_wakeup(later.port);
    EXPECT_TRUE(test::wait_until([] { return wakeups == 1; }, 5s));
}

TEST_F(ClaimInstance, ACopyThatEndedLeavesThePlaceFree) {
    const std::uint16_t port = test::free_loopback_port();
    { InstanceClaim first = claim_instance(folder(), port); }
    // The first claim ended with its block and gave up both lock and port, so this one gets the
    // same port again.
    InstanceClaim again = claim_instance(folder(), port);
    EXPECT_FALSE(again.later_copy);
    EXPECT_TRUE(again.socket);
    EXPECT_EQ(again.port, port);
}

TEST_F(ClaimInstance, WithoutALockOnlyThePortTellsWhetherACopyRuns) {
    test::write_file(root() / "a file", "in the way");
    // A plain file stands where the parent folder should be, so the settings folder cannot be made
    // and there is no place for a lock.
    const std::filesystem::path no_folder = root() / "a file" / "settings";
    const std::uint16_t port = test::free_loopback_port();
    InstanceClaim first = claim_instance(no_folder, port);
    EXPECT_FALSE(first.later_copy);
    EXPECT_TRUE(first.socket);
    EXPECT_FALSE(first.lock);
    // With no lock to ask, a port already held is taken as a running copy, whereas with a free
    // lock the same finding means another program.
    InstanceClaim later = claim_instance(no_folder, port);
    EXPECT_TRUE(later.later_copy);
    EXPECT_EQ(later.port, port);
}

}  // namespace
}  // namespace quarn
