/*
 * Turns the calls that jobs make on their window into terminal output. Messages, page calls and
 * progress go straight to Output, while a job's end and its result also touch two flags under
 * mutex_. Session::job has print_made_ set before it starts a job, and any_job_failed_ is read
 * once the waiting is over, to become the exit code.
 */
#include "cli/terminal_window.h"

#include "snapshots/full_check.h"

namespace quarn {

void TerminalWindow::status(std::string_view message, std::string_view color_token) {
    output_->status(message, color_token);
}

bool TerminalWindow::page_call(std::string_view function_name) {
    output_->page_call(function_name);
    return true;
}

void TerminalWindow::show_job_ended(std::string_view, std::string_view, JobOutcome outcome, std::string_view detail) {
    // Ended first, so that the detail does not land on the progress line.
    output_->end_progress();
    if (!detail.empty()) output_->detail(detail);
    std::lock_guard lock(mutex_);
    // Never set back: one failure outweighs the successes of later jobs.
    if (outcome != JobOutcome::succeeded) any_job_failed_ = true;
}

void TerminalWindow::progress(std::string_view kind, std::string_view subject, const JobProgress& figures) {
    output_->progress(kind, subject, figures);
}

void TerminalWindow::job_made(std::string_view kind, const Json& details) {
    {
        // Held only to read the flag, so printing does not keep other threads waiting for it.
        std::lock_guard lock(mutex_);
        if (!print_made_) return;
    }
    output_->result(made_text(kind, details), details);
}

void TerminalWindow::print_what_jobs_make() {
    std::lock_guard lock(mutex_);
    print_made_ = true;
}

bool TerminalWindow::any_job_failed() const {
    std::lock_guard lock(mutex_);
    return any_job_failed_;
}

std::string made_text(std::string_view kind, const Json& details) {
    // A missing key reads as an empty text.
    auto field = [&](const char* key) { return details.value(key, std::string()); };
    if (kind == job_kind::BACKUP) return field("name") + "\n";
    if (kind == job_kind::EXPORT_SNAPSHOT) return field("path") + "\n";
    if (kind == job_kind::RESTORE) {
        std::string text = "restored: " + field("snapshot") + "\nworld: " + field("world") +
                           "\nfolder: " + field("folder") + "\nreplaced: " + field("replaced") + "\n";
        if (details.contains("recovered")) text += "recovered: " + field("recovered") + "\n";
        if (details.contains("kept_as")) text += "kept as: " + field("kept_as") + "\n";
        return text;
    }
    if (kind == job_kind::VERIFY) {
        std::string text = field("name") + ": " + (details.value("whole", false) ? "whole" : field("reason")) + "\n";
        for (const Json& note : details.value("notes", Json::array()))
            text += "  note: " + note.get<std::string>() + "\n";
        return text;
    }
    // Other kinds become one line of JSON; without `replace`, invalid UTF-8 would make dump throw.
    return details.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace quarn
