// The desktop program's start-up steps that need no window, for tests under Windows: standard
// streams, application identity, the single-instance claim with its wake-up listener, and
// autostart for the installed copy. Usage: quarn_startup_probe REPORT_FILE [INSTANCE_FOLDER]
// The copy that runs appends "claimed" to REPORT_FILE ("claimed without the port" when the port was
// not to be had), then "woken" for every wake-up, and lives for two minutes at most; a later copy
// wakes it and ends with exit code 0. The instance lock is kept in INSTANCE_FOLDER (the settings
// folder of the real program), by default "instance" beside the report.
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "probe_report_windows.h"
#include "shell/app_identity.h"
#include "shell/autostart.h"
#include "shell/program_location.h"
#include "shell/single_instance.h"
#include "shell/standard_streams.h"

int main() {
    using namespace quarn;
    using probe::report;
    const std::vector<std::filesystem::path> paths = probe::arguments();
    if (paths.empty()) return 2;
    const std::filesystem::path file = paths[0];
    point_missing_standard_streams_at_null_device();
    set_application_identity();
    const InstanceClaim claim = enforce_single_instance_and_autostart(
        std::filesystem::path(paths.size() > 1 ? paths[1] : file.parent_path() / "instance"), wakeup_port(),
        [file] { report(file, "woken"); },
        [] {
            if (keeps_autostart()) follow_start_at_log_on(wants_start_at_log_on(Locations::from_environment()));
        });
    report(file, claim.problem.empty() ? "claimed" : "claimed without the port");
    std::this_thread::sleep_for(std::chrono::minutes(2));
    return 0;
}
