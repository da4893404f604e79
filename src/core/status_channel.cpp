/*
 * Events from any thread go to one attached receiver, held by a shared pointer under a mutex. Each
 * call copies that pointer and runs the receiver unlocked, so a slow one does not keep attach or
 * other senders waiting for the mutex. Event methods wrap their arguments in a lambda for deliver;
 * page_call does its own delivery because it must return an answer.
 */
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
    // Capturing by reference is enough, since deliver runs the lambda before it returns.
    deliver([&](PageEvents& target) { target.status(message, color_token); });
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
    deliver([&](PageEvents& target) { target.job_ended(kind, subject, outcome); });
}

void StatusChannel::job_started(std::string_view kind, std::string_view subject) const {
    deliver([&](PageEvents& target) { target.job_started(kind, subject); });
}

void StatusChannel::progress(std::string_view kind, std::string_view subject, const JobProgress& figures) const {
    deliver([&](PageEvents& target) { target.progress(kind, subject, figures); });
}

void StatusChannel::deliver(const std::function<void(PageEvents&)>& event) const {
    // This copy keeps the receiver alive until the event returns, even if attach replaces it
    // meanwhile.
    auto target = receiver();
    if (!target) return;
    try {
        event(*target);
    } catch (...) {}
}

void StatusChannel::job_made(std::string_view kind, const Json& details) const {
    deliver([&](PageEvents& target) { target.job_made(kind, details); });
}

}  // namespace quarn
