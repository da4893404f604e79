// The desktop program: start-up in a fixed order on the main thread, then the window loop.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stop_token>

#include "app/api.h"
#include "shell/app_identity.h"
#include "shell/autostart.h"
#include "shell/boot_page.h"
#include "shell/dashboard_window.h"
#include "shell/program_location.h"
#include "shell/single_instance.h"
#include "shell/standard_streams.h"
#include "shell/start_notice.h"
#include "shell/tray.h"

namespace {

using namespace quarn;

// The process-wide `window`: written once by the main thread after the wake-up listener and the
// tray have started, read by them; empty until then.
class WindowSlot {
public:
    void set(std::shared_ptr<DashboardWindow> window) {
        std::lock_guard lock(mutex_);
        window_ = std::move(window);
    }
    std::shared_ptr<DashboardWindow> get() const {
        std::lock_guard lock(mutex_);
        return window_;
    }

private:
    mutable std::mutex mutex_;  // guards window_
    std::shared_ptr<DashboardWindow> window_;
};

// Shows the window, and the page reads its list and figures afresh: they may have changed while
// it was hidden.
void show_dashboard(const WindowSlot& window) {
    auto shown = window.get();
    if (!shown || !shown->show()) return;
    shown->page_call("windowShown");
}

// Only the exact whole argument counts, the program's own path included.
bool started_at_log_on(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--autostart") == 0) return true;
    }
    return false;
}

[[noreturn]] void end_at_once() {
    // No clean-up and no waiting: running jobs stop where they stand.
    std::_Exit(0);
}

int start(int argc, char** argv) {
    // Before any descriptor or thread exists: a blocking accept() reserves the lowest free
    // descriptor, so with stdout closed the wake-up listener would otherwise hold fd 1 for good.
    point_missing_standard_streams_at_null_device();

    // 1. Application identity.
    set_application_identity();

    // 2. Locations and addresses.
    ApiServices services = ApiServices::system();
    const std::uint16_t port = wakeup_port();
    const bool packaged = is_packaged_run();
    auto window = std::make_shared<WindowSlot>();
    const bool hidden_start = started_at_log_on(argc, argv);

    // A start at log-on that the switch no longer wants (turned off while the program was not
    // running): its entry goes, and so does this start, before it wakes a running copy.
    const bool keeps_registration = keeps_autostart();
    const bool log_on_wanted = wants_start_at_log_on(services.locations);
    if (keeps_registration && hidden_start && !log_on_wanted) {
        remove_autostart();
        return 0;
    }

    // 3. One copy per user; a later copy ends here. The claim is held until the process ends.
    const InstanceClaim claim = enforce_single_instance_and_autostart(
        services.locations.config_dir, port, [window] { show_dashboard(*window); },
        [keeps_registration, log_on_wanted] {
            if (keeps_registration) follow_start_at_log_on(log_on_wanted);
        });
    // The switch turned later, from the page or quarn, is followed at once.
    if (keeps_registration) services.start_at_log_on = follow_start_at_log_on;

    // 4. The bridge object. Off-site copies that wait are sent again when their pause has passed.
    services.retry_offsite = true;
    auto api = std::make_shared<Api>(std::move(services));
    const std::filesystem::path config_dir = api->settings().locations().config_dir;
    // A port that could not be had is said, never taken for a running copy.
    if (!claim.problem.empty()) tell_start_problem_once(*api, claim.problem_key, claim.problem);

    // 5. to 8. Icon, theme, background, boot page.
    const std::filesystem::path icon_path = get_resource_path("logo.ico");
    const std::string theme = api->settings().get_saved_theme();
    const std::string background = window_background(theme);
    const std::filesystem::path page = prepare_boot_file(theme, resource_folder(), config_dir);

    // 9. The tray, before the window exists.
    TrayActions actions;
    actions.show_app = [window] { show_dashboard(*window); };
    // The backup itself, not the page's control: it runs with no window or page at all.
    actions.trigger_sync = [api] {
        try {
            api->trigger_manual_backup();
        } catch (...) {
            // The menu stays usable; the job's own failures reach the page as its status line.
        }
    };
    // With no file manager the dashboard comes up to show the line that says so.
    actions.open_backup_folder = [api, window] {
        if (!api->open_backup_directory()) show_dashboard(*window);
    };
    actions.end_process = [] { end_at_once(); };
    api->set_quit([] { end_at_once(); });
    // The page's close hint follows the tray.
    actions.shown_changed = [window](bool) {
        if (auto shown = window->get()) shown->page_call("programInfoChanged");
    };
    std::unique_ptr<Tray> tray = setup_system_tray(icon_path, std::move(actions));
    // The tray lives as long as the process; without one, closing only minimises.
    const Tray* shown_tray = tray.get();
    api->set_tray_presence([shown_tray] { return shown_tray && shown_tray->shown(); });

    // 10. The hidden dashboard window with the bridge object attached.
    DashboardWindowOptions options;
    options.page = page;
    options.background = background;
    options.developer_tools = !packaged;
    std::shared_ptr<DashboardWindow> dashboard = create_dashboard_window(options, api);
    window->set(dashboard);
    api->attach_window(dashboard);
    api->watch_folders();
    api->send_waiting_copies();  // what waited when the program last ended

    // 11. Show after every load unless started at log-on; a close hides (minimises with no tray).
    std::weak_ptr<DashboardWindow> weak = dashboard;
    std::shared_ptr<Clock> clock = api->services().clock;
    dashboard->on_loaded([weak, hidden_start, clock] {
        // Nothing asks this wait to end: the program ends only by exiting at once.
        if (!clock->sleep_for(0.15, std::stop_token()) || hidden_start) return;
        if (auto shown = weak.lock()) shown->show();
    });
    dashboard->on_closing([api] {
        api->close_window();
        return false;
    });

    // 12. The window loop holds the main thread for the rest of the process's life.
    run_window_loop(icon_path);
    std::fflush(nullptr);
    end_at_once();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return start(argc, argv);
    } catch (...) {
        return 1;
    }
}
