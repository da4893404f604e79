/*
 * Loads an icon through gdk-pixbuf, encodes it as PNG in memory and then puts the finished bytes
 * in place, so a failed decode or encode leaves the target untouched.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string_view>

#include "core/file_ops.h"
#include "shell/icon_png.h"

namespace quarn {

bool write_icon_png(const std::filesystem::path& icon, const std::filesystem::path& png, int size) {
    // FALSE drops the aspect ratio: a 64 × 32 image asked for at 48 becomes 48 × 48.
    GdkPixbuf* image = size > 0 ? gdk_pixbuf_new_from_file_at_scale(icon.c_str(), size, size, FALSE, nullptr)
                                : gdk_pixbuf_new_from_file(icon.c_str(), nullptr);
    if (!image) return false;
    gchar* bytes = nullptr;
    gsize length = 0;
    bool encoded = gdk_pixbuf_save_to_buffer(image, &bytes, &length, "png", nullptr, nullptr);
    g_object_unref(image);
    if (!encoded) return false;
    bool written = true;
    try {
        std::filesystem::create_directories(png.parent_path());
        atomic_replace_file(png, std::string_view(bytes, length));
    } catch (const std::exception&) {
        written = false;
    }
    g_free(bytes);
    return written;
}

}  // namespace quarn
