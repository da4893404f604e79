#pragma once
// The boot page: the dashboard page copied into the settings folder, switched to the light theme
// when that is the saved theme, with the icon copied beside it.
#include <filesystem>
#include <string>
#include <string_view>

namespace quarn {

inline constexpr std::string_view DARK_MARKER = R"(<html lang="en" data-theme="dark">)";
inline constexpr std::string_view LIGHT_MARKER = R"(<html lang="en" data-theme="light">)";

// The window's background colour for a saved theme: only exactly "dark" is dark.
std::string window_background(const std::string& theme);

// The page text as the boot page holds it: for exactly "light" every dark marker becomes the
// light marker; every line end (CR LF, CR, LF) becomes CR LF.
std::string themed_page_text(std::string_view page, const std::string& theme);

// Writes the boot page and the icon copy into `config_dir` and gives the page to load: the boot
// page, or the resource folder's index.html when the page could not be read or the boot page not
// written. Throws when the settings folder cannot be created.
std::filesystem::path prepare_boot_file(const std::string& theme, const std::filesystem::path& resource_folder,
                                        const std::filesystem::path& config_dir);

}  // namespace quarn
