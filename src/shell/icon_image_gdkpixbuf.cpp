/*
 * Turns an icon file into decoded images and writes the widest of them as a PNG. The file is read
 * whole; if its header is that of an .ico, each directory entry is cut out and decoded separately,
 * so one bad entry does not lose the others, and anything else is decoded as a single image. The
 * images are sorted by width, which write_icon_png relies on when it takes the last one.
 */
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/file_ops.h"
#include "platform/read_file.h"
#include "shell/icon_image.h"

namespace quarn {

namespace {

// Starts at the highest byte and shifts down to the lowest: 16 00 00 00 in hex gives 22. The
// caller must have checked that the bytes exist, since the view's index does not.
std::uint32_t little_endian(std::string_view bytes, std::size_t at, int length) {
    std::uint32_t value = 0;
    for (int i = length - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

Pixbuf decode(std::string_view bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    Pixbuf image;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        // The loader owns the image it returns, so a reference of our own is taken to outlive the
        // unref below.
        if (GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader)) image.reset(GDK_PIXBUF(g_object_ref(decoded)));
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return image;
}

// One .ico entry on its own: PNG bytes as they are, a bitmap as a one-entry .ico.
std::string entry_file(std::string_view file, std::size_t directory_entry, std::string_view data) {
    if (data.starts_with("\x89PNG")) return std::string(data);
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    std::string single("\0\0\1\0\1\0", 6);
    // Only the first 8 of the entry's 16 bytes still hold; size and offset are written anew, the
    // offset being 6 + 16 = 22.
    single.append(file.substr(directory_entry, 8));
    std::uint32_t size = static_cast<std::uint32_t>(data.size());
    for (std::uint32_t value : {size, std::uint32_t{22}}) {
        for (int i = 0; i < 4; ++i) single += static_cast<char>((value >> (8 * i)) & 0xff);
    }
    single.append(data);
    return single;
}

}  // namespace

std::vector<Pixbuf> icon_images(const std::filesystem::path& icon) {
    std::vector<Pixbuf> images;
    auto bytes = read_whole_file(icon);
    if (!bytes) return images;
    std::string_view file = *bytes;
    bool is_ico = file.size() >= 6 && little_endian(file, 0, 2) == 0 && little_endian(file, 2, 2) == 1;
    if (!is_ico) {
        if (Pixbuf image = decode(file)) images.push_back(std::move(image));
        return images;
    }
    std::size_t count = little_endian(file, 4, 2);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t entry = 6 + 16 * i;
        // Later entries lie further on still, so the loop ends here.
        if (entry + 16 > file.size()) break;
        std::size_t size = little_endian(file, entry + 8, 4), offset = little_endian(file, entry + 12, 4);
        // Testing the offset first keeps the subtraction from wrapping. In a 100-byte file, offset
        // 90 with size 20 exceeds the 10 bytes left and is skipped.
        if (offset > file.size() || size > file.size() - offset) continue;
        if (Pixbuf image = decode(entry_file(file, entry, file.substr(offset, size))))
            images.push_back(std::move(image));
    }
    std::sort(images.begin(), images.end(), [](const Pixbuf& a, const Pixbuf& b) {
        return gdk_pixbuf_get_width(a.get()) < gdk_pixbuf_get_width(b.get());
    });
    return images;
}

bool write_icon_png(const std::filesystem::path& icon, const std::filesystem::path& png, int size) {
    std::vector<Pixbuf> images = icon_images(icon);
    if (images.empty()) return false;
    Pixbuf image = std::move(images.back());
    if (size > 0 && (gdk_pixbuf_get_width(image.get()) != size || gdk_pixbuf_get_height(image.get()) != size)) {
        image.reset(gdk_pixbuf_scale_simple(image.get(), size, size, GDK_INTERP_HYPER));
        if (!image) return false;
    }
    gchar* encoded = nullptr;
    gsize length = 0;
    if (!gdk_pixbuf_save_to_buffer(image.get(), &encoded, &length, "png", nullptr, nullptr)) return false;
    // Failure is noted in a flag so that the buffer is freed on both outcomes.
    bool written = true;
    try {
        std::filesystem::create_directories(png.parent_path());
        atomic_replace_file(png, std::string_view(encoded, length));
    } catch (const std::exception&) {
        written = false;
    }
    g_free(encoded);
    return written;
}

}  // namespace quarn
