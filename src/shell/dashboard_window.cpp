/*
 * Builds script text for each page event on the calling thread and hands it to the platform
 * window's post_script, so the event wording is shared by both web views.
 */
#include "shell/dashboard_window.h"

#include "shell/page_script.h"

namespace quarn {

void DashboardWindow::status(std::string_view message, std::string_view color_token) {
    post_script(status_script(message, color_token));
}

// True means the call was queued, not that the page's function ran or succeeded.
bool DashboardWindow::page_call(std::string_view function_name) { return post_script(page_call_script(function_name)); }

void DashboardWindow::show_job_ended(std::string_view kind, std::string_view subject, JobOutcome outcome,
                                     std::string_view detail) {
    post_script(job_ended_script(kind, subject, outcome, detail));
}

void DashboardWindow::job_started(std::string_view kind, std::string_view subject) {
    post_script(job_started_script(kind, subject));
}

void DashboardWindow::progress(std::string_view kind, std::string_view subject, const JobProgress& figures) {
    // The figures are already text when queued, so the caller may change them afterwards.
    post_script(progress_script(kind, subject, figures));
}

}  // namespace quarn
