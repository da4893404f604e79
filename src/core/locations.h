#pragma once
// Where the program keeps its files, fixed once at start from the environment.
#include <filesystem>

#include "platform/environment.h"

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

}  // namespace quarn
