#pragma once
// What jobs tell whoever shows them: status lines, page calls and the end of each job. The desktop
// window, the command line and the tests' fakes receive these; none of them is script text.
#include <cstdint>
#include <string_view>

#include "core/json.h"

namespace quarn {

// The colour tokens of the page.
namespace token {
inline constexpr std::string_view WARNING = "--warning";
inline constexpr std::string_view SUCCESS = "--success";
inline constexpr std::string_view DANGER = "--danger";
inline constexpr std::string_view TEXT_MUTED = "--text-muted";
inline constexpr std::string_view ACCENT_PRIMARY = "--accent-primary";
}  // namespace token

// How a job ended: it did its work, it failed on the way, or it refused to start.
enum class JobOutcome { succeeded, failed, refused };

// The kinds of job, as events name them.
namespace job_kind {
inline constexpr std::string_view BACKUP = "backup";
inline constexpr std::string_view RESTORE = "restore";
inline constexpr std::string_view EXPORT_SNAPSHOT = "export";
}  // namespace job_kind

// How far a long job is: bytes and files done of its total.
struct JobProgress {
    std::uintmax_t bytes_done = 0;
    std::uintmax_t bytes_total = 0;
    std::uintmax_t files_done = 0;
    std::uintmax_t files_total = 0;
    bool operator==(const JobProgress&) const = default;
};

class PageEvents {
public:
    virtual ~PageEvents() = default;
    // One status line; a failure to show it is dropped.
    virtual void status(std::string_view message, std::string_view color_token) = 0;
    // Calls one of the page's own functions by name; false when the page did not run it.
    virtual bool page_call(std::string_view function_name) = 0;
    // A job has ended; `subject` is the world (a backup's) or the snapshot folder it worked on.
    virtual void job_ended(std::string_view kind, std::string_view subject, JobOutcome outcome) = 0;
    // What a job made or changed, as soon as it is there: a backup's snapshot folder, an export's
    // file, a restore's world. For a receiver that reports it (the command line); the page has
    // no use for it.
    virtual void job_made(std::string_view /*kind*/, const Json& /*details*/) {}
    // A job has started, whoever asked for it; every start is followed by one end.
    virtual void job_started(std::string_view /*kind*/, std::string_view /*subject*/) {}
    // A running job's figures, at most ten times a second.
    virtual void progress(std::string_view /*kind*/, std::string_view /*subject*/, const JobProgress& /*figures*/) {}
};

}  // namespace quarn
