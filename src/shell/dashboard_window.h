#pragma once
// The dashboard window: a fixed-size frameless web view showing the dashboard page, with the bridge
// object attached. Every Window operation may be called from any thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/window.h"

namespace quarn {

class Api;

inline constexpr const char* DASHBOARD_TITLE = "QUARN Backup Tavorin 2.0";
inline constexpr int DASHBOARD_WIDTH = 750;
inline constexpr int DASHBOARD_HEIGHT = 600;

struct DashboardWindowOptions {
    std::string title = DASHBOARD_TITLE;
    std::filesystem::path page;  // the only page the view may show
    int width = DASHBOARD_WIDTH;
    int height = DASHBOARD_HEIGHT;
    std::string background;        // "#rrggbb"
    bool developer_tools = false;  // the web inspector; never in the installed program
};

class DashboardWindow : public Window {
public:
    // The page's events, as script text queued through post_script (the same for every web view).
    void status(std::string_view message, std::string_view color_token) final;
    bool page_call(std::string_view function_name) final;
    void job_started(std::string_view kind, std::string_view subject) final;
    void progress(std::string_view kind, std::string_view subject, const JobProgress& figures) final;

    // Queues script text for the page from any thread and returns at once: nothing waits for a
    // page that is stuck. Scripts run in the order they were queued; false when there is no page.
    virtual bool post_script(const std::string& script) = 0;
    // Runs script text in the page from any thread; true once it ran, false when it failed or did
    // not end within SCRIPT_RUN_LIMIT. For a caller that needs to know.
    virtual bool run_script(const std::string& script) = 0;
    // Runs on a background thread after every finished load of the page.
    virtual void on_loaded(std::function<void()> handler) = 0;
    // Runs on the window's thread for every close request; answering false cancels the close.
    virtual void on_closing(std::function<bool()> handler) = 0;

protected:
    void show_job_ended(std::string_view kind, std::string_view subject, JobOutcome outcome,
                        std::string_view detail) final;
};

// Creates the window hidden and starts loading its page. Call on the main thread; throws when the
// toolkit cannot start or the window cannot be made.
std::shared_ptr<DashboardWindow> create_dashboard_window(const DashboardWindowOptions& options,
                                                         std::shared_ptr<Api> api);

// Runs the window loop on the main thread until the window is destroyed.
void run_window_loop(const std::filesystem::path& icon_path);

}  // namespace quarn
