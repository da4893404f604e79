/*
 * Wraps each event in a small function and hands it to one common delivery step, which asks for
 * the current receiver and runs the function on it. Delivery happens on the calling thread before
 * the call returns. Failures end there, so a sender never learns whether its event arrived.
 */
#include "core/status_channel.h"

namespace quarn {

void StatusChannel::push_status(std::string_view message, std::string_view color_token) const {
    // Capturing by reference works because deliver runs the function before this call returns.
    deliver([&](PageEvents& target) { target.status(message, color_token); });
}

void StatusChannel::job_ended(std::string_view kind, std::string_view subject, JobOutcome outcome,
                              std::string_view detail) const {
    deliver([&](PageEvents& target) { target.job_ended(kind, subject, outcome, detail); });
}

void StatusChannel::job_started(std::string_view kind, std::string_view subject) const {
    deliver([&](PageEvents& target) { target.job_started(kind, subject); });
}

void StatusChannel::progress(std::string_view kind, std::string_view subject, const JobProgress& figures) const {
    deliver([&](PageEvents& target) { target.progress(kind, subject, figures); });
}

void StatusChannel::job_made(std::string_view kind, const Json& details) const {
    deliver([&](PageEvents& target) { target.job_made(kind, details); });
}

void StatusChannel::play_time_counted() const {
    deliver([](PageEvents& target) { target.play_time_counted(); });
}

void StatusChannel::backup_root_changed() const {
    deliver([](PageEvents& target) { target.backup_root_changed(); });
}

void StatusChannel::settings_changed() const {
    deliver([](PageEvents& target) { target.settings_changed(); });
}

void StatusChannel::worlds_changed() const {
    deliver([](PageEvents& target) { target.worlds_changed(); });
}

void StatusChannel::deliver(const std::function<void(PageEvents&)>& event) const {
    try {
        // An empty receiver_ must not be called, as that would throw. The local shared_ptr keeps
        // the target alive until the event has run, even if its other owners let go meanwhile.
        std::shared_ptr<PageEvents> target = receiver_ ? receiver_() : nullptr;
        if (target) event(*target);
    } catch (...) {}
}

}  // namespace quarn
