#pragma once
// The one road from workers to whoever shows their events. With no receiver every delivery fails
// quietly.
#include <functional>
#include <memory>
#include <string_view>

#include "core/page_events.h"

namespace quarn {

class StatusChannel {
public:
    // Asked at every delivery for the receiver, which it does not keep; empty, or nullptr: none.
    using Receiver = std::function<std::shared_ptr<PageEvents>()>;
    explicit StatusChannel(Receiver receiver = {}) : receiver_(std::move(receiver)) {}

    // Sends one status line; failures are dropped.
    void push_status(std::string_view message, std::string_view color_token) const;
    void job_ended(std::string_view kind, std::string_view subject, JobOutcome outcome,
                   std::string_view detail = {}) const;
    void job_made(std::string_view kind, const Json& details) const;
    void job_started(std::string_view kind, std::string_view subject) const;
    void progress(std::string_view kind, std::string_view subject, const JobProgress& figures) const;
    void play_time_counted() const;
    void backup_root_changed() const;
    void settings_changed() const;
    void worlds_changed() const;

private:
    // Hands one event to the receiver, if any; its failure is dropped.
    void deliver(const std::function<void(PageEvents&)>& event) const;

    const Receiver receiver_;  // set once; safe to call from every thread
};

}  // namespace quarn
