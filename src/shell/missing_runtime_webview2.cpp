#include "shell/missing_runtime_webview2.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <memory>
#include <thread>

#include "app/api.h"
#include "platform/wide_text_windows.h"
#include "shell/runtime_loader_webview2.h"

namespace quarn {

std::string RuntimeProblem::key() const { return found.empty() ? "missing" : "too old: " + found; }

std::string RuntimeProblem::message() const {
    std::string what = found.empty()
                           ? "The dashboard needs the Microsoft Edge WebView2 Runtime, which is not installed on this "
                             "computer."
                           : "The dashboard needs the Microsoft Edge WebView2 Runtime " +
                                 std::string(MINIMUM_RUNTIME_VERSION) + " or newer; this computer has " + found + ".";
    return what +
           "\n\nQUARN Backup Tavorin keeps running in the notification area, and Auto-Pilot keeps saving your "
           "worlds.\n\nOpen Microsoft's download page for the runtime now?";
}

std::optional<RuntimeProblem> runtime_problem(const RuntimeLoader* loader) {
    std::optional<std::wstring> version = loader ? loader->runtime_version() : std::nullopt;
    if (!version) return RuntimeProblem{};
    if (loader->compare_versions(*version, widen(MINIMUM_RUNTIME_VERSION)) < 0) return RuntimeProblem{narrow(*version)};
    return std::nullopt;
}

std::string view_failure_message(long code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    return "The dashboard could not start: the Microsoft Edge WebView2 Runtime failed with error " + std::string(hex) +
           ".\n\nQUARN Backup Tavorin keeps running in the notification area. Reinstalling the runtime from "
           "Microsoft's download page may help.";
}

void report_view_failure(long code) {
    try {
        std::thread([text = widen(view_failure_message(code))] {
            ::MessageBoxW(nullptr, text.c_str(), widen(DASHBOARD_TITLE).c_str(),
                          MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
        }).detach();
    } catch (const std::system_error&) {
        // No thread for the message: the tray still runs.
    }
}

bool notice_is_due(const Json& record, const RuntimeProblem& problem) {
    auto told = record.find(RUNTIME_NOTICE_KEY);
    return told == record.end() || !told->is_string() || told->get<std::string>() != problem.key();
}

namespace {

class MissingRuntimeWindow final : public DashboardWindow, public std::enable_shared_from_this<MissingRuntimeWindow> {
public:
    MissingRuntimeWindow(RuntimeProblem problem, std::shared_ptr<Api> api)
        : problem_(std::move(problem)), api_(std::move(api)) {}

    MissingRuntimeWindow(const MissingRuntimeWindow&) = delete;
    MissingRuntimeWindow& operator=(const MissingRuntimeWindow&) = delete;

    // Off the main thread, so that start-up reaches the window loop while the user reads.
    void start() {
        std::thread([self = shared_from_this()] {
            self->arm_auto_pilot();
            if (notice_is_due(self->api_->settings().load_config(), self->problem_)) self->tell(true);
        }).detach();
    }

    bool post_script(const std::string&) override { return false; }
    bool run_script(const std::string&) override { return false; }
    void on_loaded(std::function<void()>) override {}   // there is no page to load
    void on_closing(std::function<bool()>) override {}  // nor a window to close

    // Asked for the dashboard (a wake-up, the tray): say again why there is none.
    bool show() override {
        try {
            std::thread([self = shared_from_this()] { self->tell(false); }).detach();
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }
    bool hide() override { return true; }
    bool minimize() override { return true; }
    std::optional<std::vector<std::string>> pick_folder() override { return std::nullopt; }

private:
    // One dialog at a time; the answer is remembered only for the dialog at start.
    void tell(bool remember) {
        if (telling_.exchange(true)) return;
        const std::wstring text = widen(problem_.message());
        const int answer = ::MessageBoxW(nullptr, text.c_str(), widen(DASHBOARD_TITLE).c_str(),
                                         MB_YESNO | MB_ICONWARNING | MB_SETFOREGROUND);
        if (answer == IDYES) {
            ::ShellExecuteW(nullptr, L"open", widen(RUNTIME_DOWNLOAD_PAGE).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        }
        if (remember && answer != 0) {
            try {
                api_->settings().update([this](Json& record) { record[RUNTIME_NOTICE_KEY] = problem_.key(); });
            } catch (const std::exception&) {
                // Not remembered: the user is asked again at the next start.
            }
        }
        telling_ = false;
    }

    // The page arms Auto-Pilot at load when it was on and its world is there; without the page,
    // the same rule from the saved settings.
    void arm_auto_pilot() {
        try {
            const Json config = api_->load_config();
            if (!config.contains("auto_pilot") || config["auto_pilot"] != true) return;
            const std::string world = config.value("target_world", "");
            const std::string channel = config.value("channel_id", "");
            const std::vector<std::string> worlds = api_->scan_worlds();
            if (std::find(worlds.begin(), worlds.end(), world) == worlds.end()) return;
            api_->toggle_auto_pilot(true, world, channel);
        } catch (const std::exception&) {
            // As the page: a failure leaves Auto-Pilot off.
        }
    }

    RuntimeProblem problem_;
    std::shared_ptr<Api> api_;
    std::atomic<bool> telling_{false};
};

}  // namespace

std::shared_ptr<DashboardWindow> missing_runtime_window(RuntimeProblem problem, std::shared_ptr<Api> api) {
    auto window = std::make_shared<MissingRuntimeWindow>(std::move(problem), std::move(api));
    window->start();
    return window;
}

}  // namespace quarn
