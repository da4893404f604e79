#pragma once
// The command line's stand-in for the dashboard window: it prints what the page would show.
#include <mutex>
#include <ostream>
#include <string>

#include "app/window.h"

namespace quarn {

class TerminalWindow final : public Window {
public:
    TerminalWindow(std::ostream& out, bool json) : out_(out), json_(json) {}

    bool run_script(const std::string& script) override;
    bool show() override { return true; }
    bool hide() override { return true; }
    bool minimize() override { return true; }
    std::optional<std::vector<std::string>> pick_folder() override { return std::nullopt; }

    // The colour token of the last status line printed, empty before the first.
    std::string last_token() const;

private:
    std::ostream& out_;
    bool json_;
    mutable std::mutex mutex_;  // guards out_ and last_token_ (workers print from their threads)
    std::string last_token_;
};

}  // namespace quarn
