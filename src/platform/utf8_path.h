#pragma once
// Paths from and to the program's UTF-8 text. std::filesystem reads and writes a narrow string in
// the system's code page on Windows, not as UTF-8, so every path made from text (a name from the
// page, the settings file or the environment) and every path shown as text goes through these.
#include <filesystem>
#include <string>
#include <string_view>

namespace quarn {

inline std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_of(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace quarn
