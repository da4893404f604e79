#pragma once
// When the WebView2 runtime is missing or too old there is no dashboard, but the program still
// runs: the tray, wake-ups and Auto-Pilot go on, and the user is told once what is missing.
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "shell/dashboard_window.h"

namespace quarn {

class RuntimeLoader;

// The oldest runtime with every setting the lock-down of the view needs.
inline constexpr const char* MINIMUM_RUNTIME_VERSION = "94.0.992.31";
// Microsoft's page for downloading the runtime.
inline constexpr const char* RUNTIME_DOWNLOAD_PAGE = "https://developer.microsoft.com/microsoft-edge/webview2/";
// The settings record's key that remembers which problem the user was told of.
inline constexpr const char* RUNTIME_NOTICE_KEY = "webview2_runtime_notice";
// In the settings folder: the problem the installer asked the user about, in the key's words. The
// program moves it into the settings record at start, so that the user is asked once.
inline constexpr const char* INSTALLER_NOTICE_FILE = "installer_runtime_notice.txt";

struct RuntimeProblem {
    std::string found;  // the version found, empty when there is none
    // What the settings record keeps: "missing", or "too old: <version>".
    std::string key() const;
    // The dialog's text.
    std::string message() const;
};

// What is wrong with the runtime the loader finds; std::nullopt when it is new enough.
std::optional<RuntimeProblem> runtime_problem(const RuntimeLoader* loader);

// True when the settings record does not yet say that the user was told of `problem`.
bool notice_is_due(const Json& record, const RuntimeProblem& problem);

// The message shown when a runtime that was found then fails to make the view (`code` is its HRESULT).
std::string view_failure_message(long code);
// Shows that message once the caller has returned, off its thread; the program runs on without a view.
void report_view_failure(long code);

// The window that stands in for the dashboard: it asks once at start (unless the settings record
// remembers the same problem), again at every show, arms Auto-Pilot from the saved settings as the
// page would, and fails every script.
std::shared_ptr<DashboardWindow> missing_runtime_window(RuntimeProblem problem, std::shared_ptr<Api> api);

}  // namespace quarn
