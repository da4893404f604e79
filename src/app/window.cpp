#include "app/window.h"

namespace quarn {

void Window::job_ended(std::string_view kind, std::string_view subject, JobOutcome outcome, std::string_view detail) {
    // A saved snapshot changes the list and the figures; every job frees the page's controls last.
    if (kind == job_kind::BACKUP && outcome == JobOutcome::succeeded) {
        page_call("refreshArchivesUI");
        page_call("loadAnalyticsUI");
    }
    page_call("resetActions");
    show_job_ended(kind, subject, outcome, detail);
}

void Window::play_time_counted() { page_call("loadAnalyticsUI"); }

void Window::backup_root_changed() { page_call("refreshArchivesUI"); }

// The settings and the figures shown again, so that the page's next save builds on them.
void Window::settings_changed() { page_call("loadSettingsUI"); }

void Window::worlds_changed() { page_call("refreshWorldsUI"); }

}  // namespace quarn
