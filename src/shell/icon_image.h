#pragma once
// The program's icon file as images the toolkit can use.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace quarn {

struct PixbufRelease {
    void operator()(GdkPixbuf* image) const { g_object_unref(image); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufRelease>;

// Every image the icon file holds, smallest first; empty when none can be decoded. An .ico is
// read entry by entry: gdk-pixbuf's own .ico reader returns noise for a file that holds a
// PNG-compressed entry, as icon tools write at 256 px (the shipped icon has none; others may).
std::vector<Pixbuf> icon_images(const std::filesystem::path& icon);

// Writes the icon's largest image to `png`, scaled to `size` × `size` pixels when `size` > 0.
// False when the icon cannot be decoded or the file not written.
bool write_icon_png(const std::filesystem::path& icon, const std::filesystem::path& png, int size = 0);

}  // namespace quarn
