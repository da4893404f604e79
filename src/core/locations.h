#pragma once
// Where the program keeps its files, fixed once at start from the environment.
#include <filesystem>

namespace quarn {

struct Locations {
    std::filesystem::path config_dir;          // CONFIG_DIR
    std::filesystem::path config_file;         // CONFIG_FILE
    std::filesystem::path default_backup_dir;  // DEFAULT_BACKUP_DIR

    // LOCALAPPDATA when set; otherwise the platform's own per-user settings folder.
    static Locations from_environment();
    // Everything below one settings folder and one profile folder (tests, demo runs).
    static Locations under(const std::filesystem::path& config_dir, const std::filesystem::path& profile_dir);
};

// The value of an environment variable as UTF-8, empty when unset.
std::string environment_value(const char* name);

// The user's profile folder: HOME on POSIX systems, USERPROFILE on Windows.
std::filesystem::path profile_folder();
// The settings folder's parent when LOCALAPPDATA is missing.
std::filesystem::path fallback_settings_root();

}  // namespace quarn
