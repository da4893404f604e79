#pragma once
// What jobs and the bridge object tell whoever shows them: status lines, each job's start, progress,
// what it made and how it ended, and what changed on disk. They say what happened, never what the
// page should do: the receiver decides that (the window turns them into the page's own calls).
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
    // A job has ended; `subject` is the world (a backup's) or the snapshot folder it worked on.
    // `detail` is what the job adds below its last status line (the older snapshots a backup
    // removed, where the world a restore replaced is kept), or empty.
    virtual void job_ended(std::string_view kind, std::string_view subject, JobOutcome outcome,
                           std::string_view detail) = 0;
    // What a job made or changed, as soon as it is there: a backup's snapshot folder, an export's
    // file, a restore's world. For a receiver that reports it (the command line); the page has
    // no use for it.
    virtual void job_made(std::string_view /*kind*/, const Json& /*details*/) {}
    // A job has started, whoever asked for it; every start is followed by one end.
    virtual void job_started(std::string_view /*kind*/, std::string_view /*subject*/) {}
    // A running job's figures, at most ten times a second.
    virtual void progress(std::string_view /*kind*/, std::string_view /*subject*/, const JobProgress& /*figures*/) {}
    // Auto-Pilot added an ended play session to the play time in the settings.
    virtual void play_time_counted() {}
    // Entries of the backup root came or went (a burst of changes, told once).
    virtual void backup_root_changed() {}
    // The settings file holds another record than before: another program (quarn) changed it.
    virtual void settings_changed() {}
    // The worlds found are other than before: a world came, went or was renamed in a world root.
    virtual void worlds_changed() {}
};

}  // namespace quarn
