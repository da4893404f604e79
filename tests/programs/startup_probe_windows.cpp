// The desktop program's start-up steps that need no window, for tests under Windows: standard
// streams, application identity, the single-instance claim with its wake-up listener, and
// autostart for the installed copy. Usage: quarn_startup_probe REPORT_FILE
// The copy that holds the port appends "claimed" to REPORT_FILE, then "woken" for every wake-up,
// and lives for two minutes at most; a later copy wakes it and ends with exit code 0.
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "shell/app_identity.h"
#include "shell/autostart.h"
#include "shell/program_location.h"
#include "shell/single_instance.h"
#include "shell/standard_streams.h"

namespace {

// The first argument as the system passed it, without going through the ANSI code page.
std::filesystem::path report_file() {
    int count = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::filesystem::path path = arguments && count > 1 ? std::filesystem::path(arguments[1]) : "";
    ::LocalFree(arguments);
    return path;
}

std::mutex report_mutex;  // guards appends to the report file (main thread and listener)

void report(const std::filesystem::path& file, const char* line) {
    std::lock_guard lock(report_mutex);
    std::ofstream(file, std::ios::app | std::ios::binary) << line << '\n';
}

}  // namespace

int main() {
    using namespace quarn;
    const std::filesystem::path file = report_file();
    if (file.empty()) return 2;
    point_missing_standard_streams_at_null_device();
    set_application_identity();
    const bool packaged = is_packaged_run();
    enforce_single_instance_and_autostart(
        wakeup_port(), [file] { report(file, "woken"); },
        [packaged] {
            if (packaged) register_autostart(running_executable());
        });
    report(file, "claimed");
    std::this_thread::sleep_for(std::chrono::minutes(2));
    return 0;
}
