/*
 * Assembles the services the running program uses; what it leaves unset, such as retry_offsite and
 * open_target, keeps the defaults of ApiServices.
 */
#include "app/api.h"
#include "platform/game_install_version.h"
#include "platform/open_folder.h"
#include "watch/game_probe.h"

namespace quarn {

ApiServices ApiServices::system() {
    ApiServices services;
    services.locations = Locations::from_environment();
    services.clock = std::make_shared<SystemClock>();
    services.http = make_system_http_client();
    services.gateway_url = QUARN_GATEWAY_URL;
    services.game_probe = [] { return is_game_running(); };
    services.open_folder = open_in_file_manager;
    // Qualified, since it names the free function and not the field it fills.
    services.watch_folder = quarn::watch_folder;
    services.game_versions = installed_game_versions;
    return services;
}

}  // namespace quarn
