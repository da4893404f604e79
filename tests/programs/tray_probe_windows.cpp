// The desktop program's tray alone, for tests under Windows. Usage: quarn_tray_probe ICON REPORT
// Appends "tray" or "no tray" to REPORT once the tray is set up, then one line per menu action;
// "Exit Completely" ends the process at once with exit code 0 while a busy thread still runs.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "probe_report_windows.h"
#include "shell/standard_streams.h"
#include "shell/tray.h"

int main() {
    using namespace quarn;
    using probe::report;
    const std::vector<std::filesystem::path> paths = probe::arguments();
    if (paths.size() != 2) return 2;
    const std::filesystem::path report_file = paths[1];
    point_missing_standard_streams_at_null_device();

    TrayActions actions;
    actions.show_app = [report_file] { report(report_file, "show_app"); };
    actions.trigger_sync = [report_file] { report(report_file, "trigger_sync"); };
    actions.open_backup_folder = [report_file] { report(report_file, "open_backup_folder"); };
    actions.end_process = [report_file] {
        report(report_file, "end_process");
        std::_Exit(0);
    };
    std::unique_ptr<Tray> tray = setup_system_tray(paths[0], std::move(actions));
    // Stands for a job still running when the user ends the program.
    std::atomic<bool> busy{true};
    std::thread job([&busy] {
        while (busy) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    report(report_file, tray ? "tray" : "no tray");
    std::this_thread::sleep_for(std::chrono::minutes(2));
    busy = false;
    job.join();
    return 0;
}
