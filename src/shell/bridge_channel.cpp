/*
 * Carries calls from the page to the program and their results back. receive parses a message on
 * the window's thread, a worker runs the operation, and post_to_window_ returns the result to the
 * window's thread, where the reply is given. Load handling and the wait for a script's answer
 * stand apart from that path.
 */
#include "shell/bridge_channel.h"

#include <system_error>
#include <thread>
#include <utility>

#include "shell/page_script.h"

namespace quarn {

namespace {

// Bridge calls may wait (a folder dialog), so a few run at once.
constexpr std::size_t BRIDGE_WORKERS = 4;

}  // namespace

// `post` is pasted in as a JavaScript expression, so it must be valid as one. A page that already
// has a bridge keeps it, and ids count up from 1 to pair each reply with its call.
std::string bridge_script(std::string_view post) {
    return R"JS((() => {
  if (window.bridge) return;
  const post = )JS" +
           std::string(post) + R"JS(;
  let lastId = 0;
  const call = (name, args) => {
    const id = ++lastId;
    return post(id, JSON.stringify({ id, name, args })).then(
      (text) => JSON.parse(text),
      (failure) => {
        throw new Error(typeof failure === "string" ? failure : (failure && failure.message) || String(failure));
      });
  };
  const bridge = {};
  for (const name of )JS" +
           bridge_method_names() + R"JS() bridge[name] = (...args) => call(name, args);
  Object.defineProperty(window, "bridge", { value: Object.freeze(bridge), enumerable: true });
})();)JS";
}

BridgeMessage read_bridge_message(std::string_view text) {
    BridgeMessage message;
    Json call;
    try {
        call = parse_json(text);
    } catch (const JsonTooDeep& refused) {
        message.error = std::string(MALFORMED_CALL) + ": " + refused.what();
        return message;
    } catch (const JsonError&) {
        return message;
    }
    if (!call.is_object()) return message;
    // The id is taken before the name is checked, so a malformed call can still be answered:
    // {"id": 7} gives id 7, no call and the error text.
    if (auto id = call.find("id"); id != call.end() && id->is_number()) message.id = *id;
    auto name = call.find("name");
    if (message.id.is_null() || name == call.end() || !name->is_string()) return message;
    auto arguments = call.find("args");
    message.call = BridgeCall{name->get<std::string>(), arguments != call.end() ? *arguments : Json::array()};
    return message;
}

std::string result_text(const BridgeResult& result) {
    // With the replace handler, invalid UTF-8 becomes a replacement character; the default handler
    // would throw.
    return result.value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string reply_message(const Json& id, const BridgeResult& result) {
    Json reply = Json::object();
    reply["id"] = id;
    reply["ok"] = result.ok;
    if (result.ok) {
        // The value travels as JSON text inside the JSON reply, so the number 5 is sent as "5" and
        // the page parses it a second time.
        reply["text"] = result_text(result);
    } else {
        reply["error"] = result.error;
    }
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

BridgeChannel::BridgeChannel(std::shared_ptr<Api> api, PostToWindow post_to_window, std::function<void()> start_drag)
    : api_(std::move(api)),
      post_to_window_(std::move(post_to_window)),
      start_drag_(std::move(start_drag)),
      workers_(BRIDGE_WORKERS) {}

void BridgeChannel::receive(std::string_view text, Reply reply) {
    BridgeMessage message = read_bridge_message(text);
    if (!message.call) {
        reply(message.id, BridgeResult{false, nullptr, message.error});
        return;
    }
    if (message.call->name == DRAG_REQUEST) {
        start_drag_();
        reply(message.id, BridgeResult{true, nullptr, {}});
        return;
    }
    // The reply is moved along, never copied: what it holds of the view is let go on the window's thread.
    workers_.post(
        [this, id = std::move(message.id), call = std::move(*message.call), reply = std::move(reply)]() mutable {
            // An operation that waits here occupies one of the BRIDGE_WORKERS threads and leaves
            // the window's loop free.
            BridgeResult result = call_bridge_operation(*api_, call.name, call.arguments);
            post_to_window_(
                [id = std::move(id), result = std::move(result), reply = std::move(reply)] { reply(id, result); });
        });
}

void BridgeChannel::on_loaded(std::function<void()> handler) { loaded_ = std::move(handler); }

void BridgeChannel::page_loaded() const {
    if (!loaded_) return;
    try {
        // The handler is copied into the thread, which is detached and may outlive this channel.
        // An exception leaving the thread would end the program, so it is swallowed inside.
        std::thread([handler = loaded_] {
            try {
                handler();
            } catch (...) {}
        }).detach();
    } catch (const std::system_error&) {}
}

void ScriptAnswer::give(bool ran) {
    // The exchange lets only the first caller set the promise; setting it twice would throw.
    if (!given_.exchange(true)) promise_.set_value(ran);
}

bool ScriptAnswer::wait(std::chrono::milliseconds limit) {
    if (future_.wait_for(limit) != std::future_status::ready) return false;
    try {
        // get() uses up the future, which is why an answer can be waited for only once.
        return future_.get();
    } catch (const std::future_error&) {
        return false;
    }
}

}  // namespace quarn
