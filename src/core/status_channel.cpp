#include "core/status_channel.h"

namespace quarn {

void StatusChannel::attach(std::shared_ptr<PageEvents> receiver) {
    std::lock_guard lock(receiver_mutex_);
    receiver_ = std::move(receiver);
}

std::shared_ptr<PageEvents> StatusChannel::receiver() const {
    std::lock_guard lock(receiver_mutex_);
    return receiver_;
}

void StatusChannel::push_status(std::string_view message, std::string_view color_token) const {
    auto target = receiver();
    if (!target) return;
    try {
        target->status(message, color_token);
    } catch (...) {
    }
}

bool StatusChannel::page_call(std::string_view function_name) const {
    auto target = receiver();
    if (!target) return false;
    try {
        return target->page_call(function_name);
    } catch (...) {
        return false;
    }
}

void StatusChannel::job_ended(std::string_view kind, std::string_view subject, JobOutcome outcome) const {
    auto target = receiver();
    if (!target) return;
    try {
        target->job_ended(kind, subject, outcome);
    } catch (...) {
    }
}

void StatusChannel::job_made(std::string_view kind, const Json& details) const {
    auto target = receiver();
    if (!target) return;
    try {
        target->job_made(kind, details);
    } catch (...) {
    }
}

}  // namespace quarn
