/*
 * Follows a page's call from its text to its reply: the message is read into an id and a call, the
 * channel runs the call off the window's thread, and the result goes back under the same id. The
 * fixture plays the window's event loop with a queue that the test's own thread empties, so a
 * reply that went through the queue can be told from one given inside `receive`. Drag requests and
 * malformed messages take the direct way. The other tests cover the reply's text, the bridge
 * script, the load handler and an answer that is waited for with a time limit.
 */
#include "shell/bridge_channel.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "app/api.h"
#include "core/settings_store.h"
#include "shell/page_script.h"
#include "support/api_fixture.h"
#include "support/wait.h"

namespace quarn {
namespace {

// Each case asks two things: whom the reply is addressed to, and whether there is a call. A
// numeric id survives a missing or wrong name (5 and 6), so the page can still be told which call
// failed. An id that is a string, is missing or sits in text that does not parse becomes null.
TEST(BridgeMessage, ACallNeedsANumberAndANameAndAnythingElseIsMalformed) {
    struct Case {
        std::string text;
        Json id;                          // what the reply is addressed to
        std::optional<std::string> name;  // empty: malformed
        Json arguments;
    };
    // Reading judges neither the method's name nor the type of its arguments: "_backup_thread" and
    // an object as "args" both come out as calls.
    const std::vector<Case> cases = {
        {R"({"id": 1, "name": "load_config", "args": []})", 1, "load_config", Json::array()},
        {R"({"id": 2, "name": "push_status", "args": ["Ch\u00e2teau", "--danger"]})", 2, "push_status",
         Json::array({"Ch\u00e2teau", "--danger"})},
        {R"({"id": 3, "name": "load_config"})", 3, "load_config", Json::array()},  // no args: none
        {R"({"id": 4, "name": "rename_archive", "args": {"a": 1}})", 4, "rename_archive",
         Json{{"a", 1}}},  // refused later
        {R"({"id": 0, "name": "_backup_thread", "args": ["a"]})", 0, "_backup_thread", Json::array({"a"})},
        {R"({"id": 5, "args": []})", 5, std::nullopt, nullptr},
        {R"({"id": 6, "name": 7})", 6, std::nullopt, nullptr},
        {R"({"id": "7", "name": "load_config"})", nullptr, std::nullopt, nullptr},
        {R"({"name": "load_config"})", nullptr, std::nullopt, nullptr},
        {R"([1, "load_config"])", nullptr, std::nullopt, nullptr},
        {R"("load_config")", nullptr, std::nullopt, nullptr},
        {R"({"id": 8, "name": "load_config")", nullptr, std::nullopt, nullptr},  // cut short
        {"", nullptr, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        const BridgeMessage message = read_bridge_message(c.text);
        EXPECT_EQ(message.id, c.id) << c.text;
        // Must stop the test on a mismatch, since the lines below dereference the call.
        ASSERT_EQ(message.call.has_value(), c.name.has_value()) << c.text;
        if (!c.name) continue;
        EXPECT_EQ(message.call->name, *c.name) << c.text;
        EXPECT_EQ(message.call->arguments, c.arguments) << c.text;
    }
    // A call nested too deep is refused while it is read, and the reply says why.
    const std::string deep = R"({"id": 9, "name": "push_status", "args": )" + std::string(MAX_JSON_DEPTH + 1, '[') +
                             std::string(MAX_JSON_DEPTH + 1, ']') + "}";
    // The brackets alone exceed the limit by one, whether or not the object around them counts as
    // a level. The reason is added after a colon here, while text that is merely cut short gets
    // the plain message.
    const BridgeMessage refused = read_bridge_message(deep);
    EXPECT_FALSE(refused.call);
    EXPECT_EQ(refused.error, std::string(MALFORMED_CALL) + ": " + JsonTooDeep().what());
    EXPECT_EQ(read_bridge_message("{").error, MALFORMED_CALL);
}

TEST(BridgeReply, CarriesTheResultAsJsonTextInItsOwnKeyOrderOrTheFailure) {
    // The keys go in as zeta, then alpha, so sorting them anywhere on the way would fail the
    // comparison.
    Json value = Json::object();
    value["zeta"] = "Ch\u00e2teau \u2028";
    value["alpha"] = Json::array({1, 2.5, true, nullptr});
    const BridgeResult done{true, value, {}};
    EXPECT_EQ(result_text(done), "{\"zeta\":\"Ch\u00e2teau \u2028\",\"alpha\":[1,2.5,true,null]}");
    // The result travels as a string inside the reply and not as nested JSON, so reading it takes
    // two parses.
    const Json reply = Json::parse(reply_message(7, done));
    EXPECT_EQ(reply, (Json{{"id", 7}, {"ok", true}, {"text", result_text(done)}}));
    EXPECT_EQ(Json::parse(reply["text"].get<std::string>()).dump(), value.dump());

    EXPECT_EQ(Json::parse(reply_message(8, BridgeResult{false, nullptr, "argument 1 of 'x' must be a string"})),
              (Json{{"id", 8}, {"ok", false}, {"error", "argument 1 of 'x' must be a string"}}));
    EXPECT_EQ(Json::parse(reply_message(9, BridgeResult{true, nullptr, {}})),
              (Json{{"id", 9}, {"ok", true}, {"text", "null"}}));
    // Text that is not UTF-8 (a file name from disk) still makes a reply the page can read.
    const std::string broken = reply_message(10, BridgeResult{true, Json("caf\xE9"), {}});
    // The byte E9 alone is not valid UTF-8. It comes back as U+FFFD, which is EF BF BD in UTF-8,
    // and the letters before it are kept.
    EXPECT_EQ(Json::parse(Json::parse(broken)["text"].get<std::string>()), "caf\xEF\xBF\xBD");
}

TEST(BridgeScript, WrapsTheViewsPostFunctionAndOffersEveryMethod) {
    const std::string script = bridge_script("(id, text) => viewPost(id, text)");
    EXPECT_NE(script.find("const post = (id, text) => viewPost(id, text);"), std::string::npos) << script;
    EXPECT_NE(script.find(bridge_method_names()), std::string::npos);
    EXPECT_NE(script.find("if (window.bridge) return;"), std::string::npos);  // once per document
}

// The channel on a window thread that the test turns by hand.
class BridgeChannelTest : public test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        api_ = std::make_shared<Api>(test::test_services(std::make_shared<test::FakeClock>()));
        // The first callback can be called off the test's thread, hence the lock. It only queues
        // the task, so nothing runs until the test turns the window.
        channel_.emplace(
            api_,
            [this](std::function<void()> task) {
                std::lock_guard lock(mutex_);
                window_tasks_.push_back(std::move(task));
            },
            [this] { ++drags_; });
    }
    // Takes things down in the reverse order of SetUp: the channel ends while the Api and the
    // sandbox are still there.
    void TearDown() override {
        channel_.reset();
        api_.reset();
        SandboxTest::TearDown();
    }

    // Runs what was posted to the window's thread until `replies_` holds `count`.
    bool turn_window_until(std::size_t count) {
        return test::wait_until([&] {
            std::deque<std::function<void()>> now;
            {
                std::lock_guard lock(mutex_);
                // Tasks are taken out under the lock but run without it, so workers can go on
                // posting and a task that posts again does not deadlock. What arrives meanwhile
                // runs in the next round.
                now.swap(window_tasks_);
            }
            for (auto& task : now) task();
            return replies_.size() >= count;
        });
    }
    // Keeps the thread a reply came on beside its content, so that a test can check where it was
    // given.
    BridgeChannel::Reply recorder() {
        return [this](const Json& id, const BridgeResult& result) {
            replies_.push_back({id, result, std::this_thread::get_id()});
        };
    }

    struct Heard {
        Json id;
        BridgeResult result;
        std::thread::id thread;
    };
    std::shared_ptr<Api> api_;
    std::mutex mutex_;  // guards window_tasks_
    std::deque<std::function<void()>> window_tasks_;
    std::vector<Heard> replies_;  // the window's thread only: the test's
    int drags_ = 0;
    // Declared last, so it is destroyed before the queue and the mutex that its callbacks use.
    std::optional<BridgeChannel> channel_;
};

TEST_F(BridgeChannelTest, ACallRunsOnAWorkerAndItsReplyComesBackOnTheWindowsThread) {
    channel_->receive(R"({"id": 1, "name": "load_config", "args": []})", recorder());
    channel_->receive(R"({"id": 2, "name": "rename_archive", "args": [1, 2]})", recorder());
    // Holds however fast the workers are, because nobody has emptied the queue yet.
    EXPECT_TRUE(replies_.empty());  // nothing is answered on the page's own turn
    ASSERT_TRUE(turn_window_until(2));
    for (const auto& heard : replies_) EXPECT_EQ(heard.thread, std::this_thread::get_id());
    // The calls may finish in either order, so the replies are told apart by id: if 2 came first,
    // `config` is the second entry and `refused` the first.
    const Heard& config = replies_[0].id == 1 ? replies_[0] : replies_[1];
    const Heard& refused = replies_[0].id == 1 ? replies_[1] : replies_[0];
    EXPECT_TRUE(config.result.ok);
    EXPECT_EQ(result_text(config.result), default_settings().dump());
    EXPECT_EQ(refused.id, 2);
    EXPECT_FALSE(refused.result.ok);
    EXPECT_EQ(refused.result.error, "argument 1 of 'rename_archive' must be a string");
    EXPECT_EQ(drags_, 0);
}

TEST_F(BridgeChannelTest, TheDragRequestAndAMalformedMessageAreAnsweredAtOnce) {
    channel_->receive(R"({"id": 3, "name": ")" + std::string(DRAG_REQUEST) + R"(", "args": []})", recorder());
    // The window has not been turned, so a reply that is here already was given inside `receive`.
    ASSERT_EQ(replies_.size(), 1u);
    EXPECT_EQ(drags_, 1);
    EXPECT_EQ(replies_[0].id, 3);
    EXPECT_TRUE(replies_[0].result.ok);
    EXPECT_TRUE(replies_[0].result.value.is_null());

    channel_->receive(R"({"id": 4, "args": []})", recorder());
    channel_->receive("not json", recorder());
    ASSERT_EQ(replies_.size(), 3u);
    EXPECT_EQ(replies_[1].id, 4);
    EXPECT_EQ(replies_[2].id, nullptr);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_FALSE(replies_[i].result.ok);
        EXPECT_EQ(replies_[i].result.error, MALFORMED_CALL);
    }
    // An empty queue shows that nothing was posted to the window as well.
    std::lock_guard lock(mutex_);
    EXPECT_TRUE(window_tasks_.empty());
}

TEST_F(BridgeChannelTest, EachFinishedLoadRunsTheHandlerOnAThreadOfItsOwn) {
    channel_->page_loaded();  // no handler yet: nothing happens
    std::mutex mutex;         // guards threads
    std::vector<std::thread::id> threads;
    channel_->on_loaded([&] {
        std::lock_guard lock(mutex);
        threads.push_back(std::this_thread::get_id());
    });
    channel_->page_loaded();
    channel_->page_loaded();
    // Waiting for both entries also keeps the locals that the handler captures by reference alive
    // until it has used them twice.
    ASSERT_TRUE(test::wait_until([&] {
        std::lock_guard lock(mutex);
        return threads.size() == 2;
    }));
    std::lock_guard lock(mutex);
    // Compared with the test's thread only: the two ids may be equal, since an id can be used
    // again once its thread has ended.
    for (const auto& thread : threads) EXPECT_NE(thread, std::this_thread::get_id());
}

TEST(ScriptAnswer, TheFirstAnswerHoldsAndNoAnswerEndsTheWait) {
    ScriptAnswer ran;
    EXPECT_FALSE(ran.given());
    ran.give(true);
    ran.give(false);  // a late completion
    EXPECT_TRUE(ran.given());
    // A limit of zero is enough, because the answer is there before the wait begins.
    EXPECT_TRUE(ran.wait(std::chrono::milliseconds(0)));

    ScriptAnswer failed;
    failed.give(false);
    EXPECT_FALSE(failed.wait(std::chrono::milliseconds(0)));

    ScriptAnswer stuck;  // a page that never answers
    // False from `wait` means either an answer of false or that the time ran out; `given` tells
    // the two apart.
    EXPECT_FALSE(stuck.wait(std::chrono::milliseconds(1)));
    EXPECT_FALSE(stuck.given());
}

}  // namespace
}  // namespace quarn
