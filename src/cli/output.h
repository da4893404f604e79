#pragma once
// Everything `quarn` prints, from any thread: results on standard output for scripts to read,
// status lines and errors on standard error for the person; or, with --json, every event as one
// JSON object a line on standard output.
#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/terminal.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/page_events.h"

namespace quarn {

class Output {
public:
    // `clock` times the progress line's time left; without one the line has none.
    Output(std::ostream& out, std::ostream& err, bool json, Terminal terminal, std::shared_ptr<Clock> clock = nullptr)
        : out_(out), err_(err), json_(json), terminal_(terminal), clock_(std::move(clock)) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool json() const { return json_; }
    const Terminal& terminal() const { return terminal_; }

    // A result: text as it is on a line of its own, anything else as indented JSON, nothing for
    // null; with --json {"result": value}.
    void result(const Json& value);
    // A result that reads best in its own words: `text` (whole lines) as it is; with --json
    // {"result": as_json}.
    void result(const std::string& text, const Json& as_json);
    // "quarn: text" on standard error; with --json {"error": text}.
    void error(const std::string& text);
    // A status line as the page shows it, in its colour on a terminal; with --json
    // {"status": message, "color": token}.
    void status(std::string_view message, std::string_view color_token);
    // What a job adds below its last status line, dimmed on a terminal; with --json {"detail": text}.
    void detail(std::string_view text);
    // Only with --json: {"page": name}. The page's own functions mean nothing on a terminal.
    void page_call(std::string_view function_name);
    // A usage error: the reason and the hint on standard error, whatever the mode.
    void usage_error(const std::string& reason, const std::string& hint);
    // A running job's figures: one line redrawn in place on a terminal (nothing elsewhere), with
    // the time left once the job has run a second, as the page shows it; with --json
    // {"progress": {"kind", "subject", "bytes_done", "bytes_total", "files_done", "files_total"}}.
    void progress(std::string_view kind, std::string_view subject, const JobProgress& figures);
    // The job ended: its progress line goes.
    void end_progress();

private:
    void event(const Json& object);  // one JSON line; the caller holds mutex_
    void clear_progress();           // the caller holds mutex_
    // "2 min left" at the rate since the job's first figures; empty while too early to tell.
    std::string time_left(std::string_view kind, std::string_view subject, const JobProgress& figures);

    std::mutex mutex_;  // guards both streams: job workers print from their own threads
    std::ostream& out_;
    std::ostream& err_;
    bool json_;
    Terminal terminal_;
    std::shared_ptr<Clock> clock_;
    bool progress_shown_ = false;  // a progress line stands on standard error
    // The job the line shows, from its first figures: when they came and the bytes done then.
    struct Rate {
        std::string job;
        std::chrono::system_clock::time_point since;
        std::uintmax_t bytes_at_start = 0;
    };
    Rate rate_;
};

}  // namespace quarn
