/*
 * Derives the program's paths from a settings folder and a profile folder. from_environment fills
 * them through under, then replaces the backup folder, so the profile-based one stays only for
 * direct callers of under.
 */
#include "core/locations.h"

#include <string>

#include "platform/utf8_path.h"

namespace quarn {

namespace {
constexpr const char* APP_FOLDER_NAME = "QUARN_Backup_Tavorin";
}

Locations Locations::under(const std::filesystem::path& config_dir, const std::filesystem::path& profile_dir) {
    Locations locations;
    locations.config_dir = config_dir;
    locations.config_file = config_dir / "config.json";
    locations.default_backup_dir = profile_dir / "Documents" / "World_Backup";
    return locations;
}

Locations Locations::from_environment() {
    std::string local_app_data = environment_value("LOCALAPPDATA");
    // An empty value counts as unset: joined to an empty root, the settings folder would become
    // relative to the working directory.
    std::filesystem::path settings_root =
        local_app_data.empty() ? fallback_settings_root() : path_from_utf8(local_app_data);
    Locations locations = under(settings_root / APP_FOLDER_NAME, profile_folder());
    // Where the user's documents really are, which on Windows need not be in the profile folder.
    locations.default_backup_dir = documents_folder() / "World_Backup";
    return locations;
}

}  // namespace quarn
