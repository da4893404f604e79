#include "core/status_channel.h"

#include "core/json.h"

namespace quarn {

std::string script_string_literal(std::string_view text) {
    // Invalid UTF-8 must not make a status line throw: replace it instead.
    std::string literal = Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
    // U+2028 and U+2029 end a line in older script engines; escape them as well.
    static constexpr std::string_view line_separator = "\xE2\x80\xA8";
    static constexpr std::string_view paragraph_separator = "\xE2\x80\xA9";
    std::string out;
    out.reserve(literal.size());
    for (std::size_t i = 0; i < literal.size();) {
        std::string_view rest(literal.data() + i, literal.size() - i);
        if (rest.starts_with(line_separator)) {
            out += "\\u2028";
            i += 3;
        } else if (rest.starts_with(paragraph_separator)) {
            out += "\\u2029";
            i += 3;
        } else {
            out += literal[i++];
        }
    }
    return out;
}

std::string status_script(std::string_view message, std::string_view color_var) {
    std::string color = "var(" + std::string(color_var) + ")";
    return "updateUIStatus(" + script_string_literal(message) + ", " + script_string_literal(color) + ")";
}

void StatusChannel::attach(std::shared_ptr<Window> window) {
    std::lock_guard lock(window_mutex_);
    window_ = std::move(window);
}

std::shared_ptr<Window> StatusChannel::window() const {
    std::lock_guard lock(window_mutex_);
    return window_;
}

bool StatusChannel::run_script(const std::string& script) const {
    auto target = window();
    if (!target) return false;
    try {
        return target->run_script(script);
    } catch (...) {
        return false;
    }
}

void StatusChannel::push_status(std::string_view message, std::string_view color_var) const {
    run_script(status_script(message, color_var));
}

bool StatusChannel::page_call(std::string_view function_name) const {
    return run_script(std::string(function_name) + "()");
}

}  // namespace quarn
