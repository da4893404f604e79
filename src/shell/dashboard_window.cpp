#include "shell/dashboard_window.h"

#include "shell/page_script.h"

namespace quarn {

void DashboardWindow::status(std::string_view message, std::string_view color_token) {
    run_script(status_script(message, color_token));
}

bool DashboardWindow::page_call(std::string_view function_name) { return run_script(page_call_script(function_name)); }

// The page learns that a job ended through resetActions, which every job sends itself.
void DashboardWindow::job_ended(std::string_view, std::string_view, JobOutcome) {}

}  // namespace quarn
