#include <gio/gio.h>

#include "core/api.h"
#include "watch/game_probe.h"

namespace quarn {

namespace {

// Hands the folder to the desktop's default handler; no command line is built.
void open_folder_with_desktop(const std::filesystem::path& folder) {
    GFile* file = g_file_new_for_path(folder.c_str());
    char* uri = g_file_get_uri(file);
    g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
    g_free(uri);
    g_object_unref(file);
}

}  // namespace

ApiServices ApiServices::system() {
    ApiServices services;
    services.locations = Locations::from_environment();
    services.clock = std::make_shared<SystemClock>();
    services.http = make_system_http_client();
    services.gateway_url = QUARN_GATEWAY_URL;
    services.game_probe = [] { return is_game_running(); };
    services.open_folder = open_folder_with_desktop;
    return services;
}

}  // namespace quarn
