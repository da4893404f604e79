#pragma once
// One run of a `quarn` command: the bridge object, with the terminal as its window.
#include <memory>
#include <string>

#include "app/api.h"
#include "app/bridge.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "cli/terminal_window.h"

namespace quarn {

class Session {
public:
    Session(std::shared_ptr<Output> output, ApiServices services)
        : output_(std::move(output)), window_(std::make_shared<TerminalWindow>(output_)), api_(std::move(services)) {
        api_.attach_window(window_);
    }

    // A bridge call as the page makes it; false when it failed (the failure is printed).
    bool call(const std::string& name, const Json& arguments, bool print_result = true) {
        BridgeResult outcome = call_bridge_operation(api_, name, arguments);
        if (!outcome.ok) {
            output_->error(outcome.error);
            return false;
        }
        if (print_result) output_->result(outcome.value);
        last_value_ = outcome.value;
        return true;
    }

    // The scan the page makes when it loads: jobs find their world in the table it fills.
    bool scan() { return call("scan_worlds", Json::array(), false); }

    // Starts a job operation and waits for it and any worker it started; its results are printed.
    int job(const std::string& name, const Json& arguments) {
        window_->print_what_jobs_make();
        if (!call(name, arguments, false)) return 1;
        return wait_for_jobs();
    }

    // 1 when a job that this session started failed or refused.
    int wait_for_jobs() {
        api_.wait_for_jobs();
        return window_->any_job_failed() ? 1 : 0;
    }

    // Once Auto-Pilot is armed: waits for Ctrl-C (or a request to end), then disarms it.
    int auto_pilot_until_interrupted(const Json& world, const Json& channel) {
        wait_for_interrupt();
        call("toggle_auto_pilot", Json::array({false, world, channel}), false);
        // No waiting for jobs here: the session's end stops every wait (a close sequence, a backup's
        // retries, the gateway's) and then waits for the jobs, so the command ends at once.
        return 0;
    }

    // A failure that the command line names itself, with what to type instead.
    int refuse(const std::string& reason) {
        output_->error(reason);
        return 1;
    }

    bool world_is_listed(const std::string& world) const { return api_.worlds_data()->contains(world); }

    Api& api() { return api_; }
    Output& output() { return *output_; }
    TerminalWindow& window() { return *window_; }
    const Json& last_value() const { return last_value_; }

private:
    std::shared_ptr<Output> output_;
    std::shared_ptr<TerminalWindow> window_;
    Api api_;
    Json last_value_;
};

}  // namespace quarn
