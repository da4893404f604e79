#pragma once
// The command line's stand-in for the dashboard window: it prints what the page would show.
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "app/window.h"

namespace quarn {

class TerminalWindow final : public Window {
public:
    TerminalWindow(std::ostream& out, bool json) : out_(out), json_(json) {}

    void status(std::string_view message, std::string_view color_token) override;
    bool page_call(std::string_view function_name) override;
    void job_ended(std::string_view kind, std::string_view subject, JobOutcome outcome) override;
    bool show() override { return true; }
    bool hide() override { return true; }
    bool minimize() override { return true; }
    std::optional<std::vector<std::string>> pick_folder() override { return std::nullopt; }

    // True once any job ended in a failure or a refusal.
    bool any_job_failed() const;

private:
    std::ostream& out_;
    bool json_;
    mutable std::mutex mutex_;  // guards out_ and any_job_failed_ (workers print from their threads)
    bool any_job_failed_ = false;
};

}  // namespace quarn
