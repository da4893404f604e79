#pragma once
// The bridge between the page and the program, written once for every web view: the bridge
// object's script, the reading of each call the page posts, the drag request, the hop to the
// bridge's workers and back, the reply, a thread for each finished load of the page, and the
// answer of a script run that is waited for. A web view adds only its own post function (how the
// page sends a call and hears its reply), its hop to the window's thread and its drag.
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/bridge.h"
#include "core/json.h"
#include "shell/worker_pool.h"

namespace quarn {

class Api;

// The longest a caller waits for a script run that it needs an answer from; a page that is stuck
// must hold up nobody for longer.
inline constexpr std::chrono::seconds SCRIPT_RUN_LIMIT{3};

// The bridge object `window.bridge`: a method per bridge operation, each returning a Promise of the
// operation's result, or rejecting with an Error that carries the failure's text. `post` is script
// text for the web view's own function (id, text) that sends the call's JSON text to the program
// and returns a Promise of the result's JSON text, which keeps the order of object keys.
std::string bridge_script(std::string_view post);

// One call as the page posts it: {"id": <number>, "name": <text>, "args": [...]}.
struct BridgeCall {
    std::string name;
    Json arguments;  // as sent; an empty list when the page sent none
};

// The reply to a malformed message.
inline constexpr const char* MALFORMED_CALL = "malformed bridge call";

// What a posted message says. A message that is not a JSON object with a numeric id and a text
// name is malformed: it has no call, and keeps its id only when that is a number.
struct BridgeMessage {
    Json id;  // the page's number for the call; null when it sent none
    std::optional<BridgeCall> call;
    std::string error = MALFORMED_CALL;  // the reply to a malformed one; says so when it nests too deep
};
BridgeMessage read_bridge_message(std::string_view text);

// A result as the page's bridge reads it: the value as JSON text (invalid UTF-8 replaced).
std::string result_text(const BridgeResult& result);

// A reply as a message addressed to its call, for a page that hears replies as messages:
// {"id": <id>, "ok": true, "text": <result text>} or {"id": <id>, "ok": false, "error": <text>}.
std::string reply_message(const Json& id, const BridgeResult& result);

class BridgeChannel {
public:
    // Runs a task on the window's thread, later, never at once.
    using PostToWindow = std::function<void(std::function<void()>)>;
    // Tells the page the result of the call `id`; called on the window's thread.
    using Reply = std::function<void(const Json& id, const BridgeResult& result)>;

    // `start_drag` runs on the window's thread when the page asks to be dragged. Throws
    // std::system_error when the workers cannot be started.
    BridgeChannel(std::shared_ptr<Api> api, PostToWindow post_to_window, std::function<void()> start_drag);
    BridgeChannel(const BridgeChannel&) = delete;
    BridgeChannel& operator=(const BridgeChannel&) = delete;

    // On the window's thread: one message the page posted. A malformed one and the drag request are
    // answered at once; every other call runs on the bridge's workers, and `reply` hears its result
    // on the window's thread.
    void receive(std::string_view text, Reply reply);

    // The handler for every finished load of the page; set before the window loop runs.
    void on_loaded(std::function<void()> handler);
    // On the window's thread: the page finished loading. The handler runs on a thread of its own,
    // since it may wait (it waits before it shows the window) and the window's loop must not.
    void page_loaded() const;

private:
    std::shared_ptr<Api> api_;
    PostToWindow post_to_window_;
    std::function<void()> start_drag_;
    std::function<void()> loaded_;  // set before the loop runs, then only read
    WorkerPool workers_;            // last: its tasks use the members above
};

// The answer of one script run: whether it ran. Given once; a late second answer is dropped.
class ScriptAnswer {
public:
    void give(bool ran);
    bool given() const { return given_; }
    // Whether the script ran, waiting at most `limit`; false when no answer came in time. Once.
    bool wait(std::chrono::milliseconds limit);

private:
    std::promise<bool> promise_;
    std::future<bool> future_ = promise_.get_future();
    std::atomic<bool> given_{false};
};

}  // namespace quarn
