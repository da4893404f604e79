#pragma once
// The program's icon file as a PNG image, for desktops that take icons only from an icon theme.
#include <filesystem>

namespace quarn {

// Decodes `icon` (any format the image loader knows, .ico included) and writes it to `png`,
// scaled to `size` × `size` pixels when `size` > 0. False when it cannot be decoded or written.
bool write_icon_png(const std::filesystem::path& icon, const std::filesystem::path& png, int size = 0);

}  // namespace quarn
