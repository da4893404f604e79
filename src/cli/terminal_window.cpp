#include "cli/terminal_window.h"

#include "core/json.h"

namespace quarn {

void TerminalWindow::status(std::string_view message, std::string_view color_token) {
    std::lock_guard lock(mutex_);
    if (json_) {
        out_ << Json{{"status", message}, {"color", color_token}}.dump(-1, ' ', false, Json::error_handler_t::replace)
             << '\n';
    } else {
        out_ << message << '\n';
    }
    out_.flush();
}

bool TerminalWindow::page_call(std::string_view function_name) {
    std::lock_guard lock(mutex_);
    if (json_) {
        out_ << Json{{"page", function_name}}.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
        out_.flush();
    }
    return true;
}

void TerminalWindow::job_ended(std::string_view, std::string_view, JobOutcome outcome) {
    std::lock_guard lock(mutex_);
    if (outcome != JobOutcome::succeeded) any_job_failed_ = true;
}

bool TerminalWindow::any_job_failed() const {
    std::lock_guard lock(mutex_);
    return any_job_failed_;
}

}  // namespace quarn
