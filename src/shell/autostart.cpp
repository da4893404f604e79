/*
 * Reads the saved log-on switch and carries it out through the platform's register and remove
 * functions; follow_start_at_log_on does not consult keeps_autostart itself, so that check is the
 * caller's.
 */
#include "shell/autostart.h"

#include "core/settings_store.h"
#include "core/settings_table.h"
#include "platform/environment.h"
#include "shell/program_location.h"

namespace quarn {

bool keeps_autostart() { return is_packaged_run() && environment_value("QUARN_NO_AUTOSTART") != "1"; }

bool wants_start_at_log_on(const Locations& locations) {
    return setting_flag(SettingsStore(locations).load_config(), START_AT_LOG_ON_KEY);
}

void follow_start_at_log_on(bool on) {
    if (on) {
        register_autostart(running_executable());
    } else {
        remove_autostart();
    }
}

}  // namespace quarn
