#include <gio/gio.h>

#include <stdexcept>
#include <string>

#include "platform/trash.h"

namespace quarn {

// GIO's trash follows the freedesktop.org rules: the home trash under $XDG_DATA_HOME, or a
// ".Trash-UID" folder at the top of another volume; where neither can be, it says "not supported".
Trashed move_to_trash(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    gboolean moved = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (moved) return Trashed::yes;
    bool unsupported = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED);
    std::string reason = error ? error->message : "the trash refused it";
    g_clear_error(&error);
    if (unsupported) return Trashed::no_trash;
    throw std::runtime_error(reason);
}

}  // namespace quarn
