#include <gio/gio.h>

#include "platform/open_folder.h"

namespace quarn {

// Hands the folder to the desktop's default handler; no command line is built.
bool open_in_file_manager(const std::filesystem::path& folder) {
    GFile* file = g_file_new_for_path(folder.c_str());
    char* uri = g_file_get_uri(file);
    gboolean opened = g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
    g_free(uri);
    g_object_unref(file);
    return opened;
}

}  // namespace quarn
