#include "platform/game_install_version.h"

#include <filesystem>
#include <system_error>

#include "platform/environment.h"

namespace quarn {

namespace fs = std::filesystem;

// The Linux launcher (mcpelauncher) keeps each game version it has downloaded in a folder named
// after it, under "versions" of its data folder, natively or as a Flatpak.
std::vector<std::string> installed_game_versions() {
    std::vector<fs::path> data;
    fs::path data_home = environment_value("XDG_DATA_HOME");
    fs::path home = environment_value("HOME");
    if (!data_home.is_absolute() && home.is_absolute()) data_home = home / ".local" / "share";
    if (data_home.is_absolute()) data.push_back(data_home / "mcpelauncher");
    if (home.is_absolute()) data.push_back(home / ".var" / "app" / "io.mrarm.mcpelauncher" / "data" / "mcpelauncher");
    std::vector<std::string> versions;
    for (const fs::path& folder : data) {
        std::error_code error;
        for (fs::directory_iterator entry(folder / "versions", error), last; !error && entry != last;
             entry.increment(error)) {
            if (entry->is_directory(error)) versions.push_back(entry->path().filename().string());
        }
    }
    return versions;
}

}  // namespace quarn
