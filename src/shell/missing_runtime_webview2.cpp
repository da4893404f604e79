#include "shell/missing_runtime_webview2.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/api.h"
#include "platform/utf8_path.h"
#include "platform/wide_text_windows.h"
#include "shell/dashboard_window.h"
#include "shell/runtime_loader_webview2.h"

namespace quarn {

namespace {

std::string hex_code(long code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    return hex;
}

constexpr const char* STILL_RUNNING =
    "QUARN Backup Tavorin keeps running in the notification area, and Auto-Pilot keeps saving your worlds.";
constexpr const char* TRY_AGAIN =
    "Once the runtime is in order, choose \"Open Dashboard\" in the tray's menu: the dashboard then starts without "
    "a restart.";
constexpr const char* OFFER = "Open Microsoft's download page for the runtime now?";

// The failure in words, for the codes that a user can do something about.
std::string failure_words(const RuntimeProblem& problem) {
    const std::string folder = utf8_of(problem.data_folder);
    switch (static_cast<unsigned long>(problem.failure)) {
        case 0x80070005UL:  // E_ACCESSDENIED
            return " Access to the dashboard's data folder was refused: " + folder +
                   ". Check that you may write there (Controlled Folder Access or a security program may block it).";
        case 0x80070070UL:  // ERROR_DISK_FULL
            return " The disk that holds the dashboard's data folder is full: " + folder + ".";
        case 0x8007064EUL:  // ERROR_PRODUCT_UNINSTALLED
            return " The runtime was removed, or is being updated right now.";
        case 0x80070002UL:  // ERROR_FILE_NOT_FOUND
            return " Files of the runtime are missing: reinstalling it should help.";
        default: return "";
    }
}

}  // namespace

std::string RuntimeProblem::key() const {
    if (failure != 0) return "failed: " + hex_code(failure);
    return found.empty() ? "missing" : "too old: " + found;
}

std::string RuntimeProblem::message(bool asked) const {
    std::string what;
    if (failure != 0) {
        const char* where = step == ViewStep::environment  ? "while starting"
                            : step == ViewStep::controller ? "while making the dashboard's view"
                                                           : "again and again: its processes kept stopping";
        what = "The dashboard could not start: the Microsoft Edge WebView2 Runtime failed with error " +
               hex_code(failure) + " " + where + "." + failure_words(*this);
    } else if (found.empty()) {
        what = "The dashboard needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.";
    } else {
        what = "The dashboard needs the Microsoft Edge WebView2 Runtime " + std::string(MINIMUM_RUNTIME_VERSION) +
               " or newer; this computer has " + found + ".";
    }
    if (asked) what += "\n\nIt was looked for again just now.";
    return what + "\n\n" + STILL_RUNNING + " " + TRY_AGAIN + "\n\n" + OFFER;
}

RuntimeProblem runtime_too_old(std::string version) {
    RuntimeProblem problem;
    problem.found = std::move(version);
    return problem;
}

RuntimeProblem view_failure(long code, ViewStep step, const std::filesystem::path& data_folder) {
    RuntimeProblem problem;
    problem.failure = code == 0 ? static_cast<long>(E_FAIL) : code;
    problem.step = step;
    problem.data_folder = data_folder;
    return problem;
}

std::optional<RuntimeProblem> runtime_problem(const RuntimeLoader* loader) {
    std::optional<std::wstring> version = loader ? loader->runtime_version() : std::nullopt;
    if (!version) return RuntimeProblem{};
    if (loader->compare_versions(*version, widen(MINIMUM_RUNTIME_VERSION)) < 0)
        return runtime_too_old(narrow(*version));
    return std::nullopt;
}

bool notice_is_due(const Json& record, const RuntimeProblem& problem) {
    auto told = record.find(RUNTIME_NOTICE_KEY);
    return told == record.end() || !told->is_string() || told->get<std::string>() != problem.key();
}

void adopt_installer_notice(Api& api) {
    const std::filesystem::path file = api.settings().locations().config_dir / INSTALLER_NOTICE_FILE;
    try {
        std::ifstream in(file, std::ios::binary);
        if (!in) return;
        std::stringstream text;
        text << in.rdbuf();
        in.close();
        std::string answer = text.str();
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r' || answer.back() == ' '))
            answer.pop_back();
        if (!answer.empty()) {
            api.settings().update_or_throw([&answer](Json& record) { record[RUNTIME_NOTICE_KEY] = answer; });
        }
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    } catch (const std::exception&) {
        // Left for the next start; the user may be asked once more meanwhile.
    }
}

int ask_about_runtime(const RuntimeProblem& problem, bool asked) {
    const std::wstring text = widen(problem.message(asked));
    const int answer = ::MessageBoxW(nullptr, text.c_str(), widen(DASHBOARD_TITLE).c_str(),
                                     MB_YESNO | (problem.failure ? MB_ICONERROR : MB_ICONWARNING) | MB_SETFOREGROUND);
    return answer;
}

void open_runtime_download_page() {
    ::ShellExecuteW(nullptr, L"open", widen(RUNTIME_DOWNLOAD_PAGE).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void arm_auto_pilot_as_the_page_would(Api& api) {
    try {
        const Json config = api.load_config();
        if (!config.contains("auto_pilot") || config["auto_pilot"] != true) return;
        const std::string world = config.value("target_world", "");
        const std::string channel = config.value("channel_id", "");
        const std::vector<std::string> worlds = api.scan_worlds();
        if (std::find(worlds.begin(), worlds.end(), world) == worlds.end()) return;
        api.toggle_auto_pilot(true, world, channel);
    } catch (const std::exception&) {
        // As the page: a failure leaves Auto-Pilot off.
    }
}

}  // namespace quarn
