#pragma once
// When the WebView2 runtime is missing, too old or fails to make the view, there is no dashboard,
// but the program still runs: the tray, wake-ups and Auto-Pilot go on, the user is told once what
// is wrong, and asking for the dashboard tries again and says again why there is none.
#include <filesystem>
#include <optional>
#include <string>

#include "core/json.h"

namespace quarn {

class Api;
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

// What went wrong on the way to a view.
enum class ViewStep { environment, controller, recovery };

struct RuntimeProblem {
    std::string found;  // the version found, empty when there is none
    // A runtime that was found and failed: its HRESULT, where, and the view's data folder.
    long failure = 0;
    ViewStep step = ViewStep::environment;
    std::filesystem::path data_folder;

    // What the settings record keeps: "missing", "too old: <version>" or "failed: 0x<code>".
    std::string key() const;
    // The dialog's text; `asked` when the user asked for the dashboard just now.
    std::string message(bool asked = false) const;
};

// A runtime older than the program accepts.
RuntimeProblem runtime_too_old(std::string version);
// A runtime that failed with `code` at `step`.
RuntimeProblem view_failure(long code, ViewStep step, const std::filesystem::path& data_folder);

// What is wrong with the runtime the loader finds; std::nullopt when it is new enough.
std::optional<RuntimeProblem> runtime_problem(const RuntimeLoader* loader);

// True when the settings record does not yet say that the user was told of `problem`.
bool notice_is_due(const Json& record, const RuntimeProblem& problem);

// Moves the installer's answer (INSTALLER_NOTICE_FILE in the settings folder) into the settings
// record's RUNTIME_NOTICE_KEY. Never fails outward: a file that cannot be read or removed stays.
void adopt_installer_notice(Api& api);

// Asks the user about `problem` and gives the answer, IDYES (open the download page) or IDNO (0 when
// no dialog could be shown). Waits for the user: call on a thread of its own.
int ask_about_runtime(const RuntimeProblem& problem, bool asked);

// Opens Microsoft's download page for the runtime in the user's browser.
void open_runtime_download_page();

// The page arms Auto-Pilot at load when it was on and its world is there; without the page, the
// same rule from the saved settings. Never fails outward.
void arm_auto_pilot_as_the_page_would(Api& api);

}  // namespace quarn
