#include "cli/terminal_window.h"

#include "core/json.h"

namespace quarn {

namespace {

constexpr std::string_view status_prefix = "updateUIStatus(";

// "var(--success)" -> "--success"
std::string token_of(const std::string& color_value) {
    if (color_value.starts_with("var(") && color_value.ends_with(")")) return color_value.substr(4, color_value.size() - 5);
    return color_value;
}

}  // namespace

bool TerminalWindow::run_script(const std::string& script) {
    std::lock_guard lock(mutex_);
    if (script.starts_with(status_prefix) && script.ends_with(")")) {
        // The arguments are JSON string literals, so the argument list reads as a JSON array.
        std::string arguments = script.substr(status_prefix.size(), script.size() - status_prefix.size() - 1);
        Json parsed = Json::parse("[" + arguments + "]", nullptr, false);
        if (parsed.is_discarded() || parsed.size() != 2 || !parsed[0].is_string() || !parsed[1].is_string()) {
            return false;
        }
        std::string message = parsed[0].get<std::string>();
        last_token_ = token_of(parsed[1].get<std::string>());
        if (json_) {
            out_ << Json{{"status", message}, {"color", last_token_}}.dump(-1, ' ', false, Json::error_handler_t::replace)
                 << '\n';
        } else {
            out_ << message << '\n';
        }
        out_.flush();
        return true;
    }
    if (script.ends_with("()")) {
        if (json_) {
            out_ << Json{{"page", script.substr(0, script.size() - 2)}}.dump() << '\n';
            out_.flush();
        }
        return true;
    }
    return false;
}

std::string TerminalWindow::last_token() const {
    std::lock_guard lock(mutex_);
    return last_token_;
}

}  // namespace quarn
