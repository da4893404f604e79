#pragma once
// The one road from workers to whoever shows their events. Before a receiver is attached every
// delivery fails quietly.
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/page_events.h"

namespace quarn {

class StatusChannel {
public:
    void attach(std::shared_ptr<PageEvents> receiver);

    // Sends one status line; failures are dropped.
    void push_status(std::string_view message, std::string_view color_token) const;
    // Calls "<name>" in the page; false when nothing is attached or the page did not run it.
    bool page_call(std::string_view function_name) const;
    void job_ended(std::string_view kind, std::string_view subject, JobOutcome outcome) const;
    void job_made(std::string_view kind, const Json& details) const;
    void job_started(std::string_view kind, std::string_view subject) const;
    void progress(std::string_view kind, std::string_view subject, const JobProgress& figures) const;

private:
    std::shared_ptr<PageEvents> receiver() const;
    // Hands one event to the receiver, if any; its failure is dropped.
    void deliver(const std::function<void(PageEvents&)>& event) const;

    mutable std::mutex receiver_mutex_;  // guards receiver_ (attached once, read by every thread)
    std::shared_ptr<PageEvents> receiver_;
};

}  // namespace quarn
