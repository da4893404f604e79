#include "platform/environment.h"

#include <cstdlib>

namespace quarn {

std::string environment_value(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::filesystem::path documents_folder() { return profile_folder() / "Documents"; }

std::filesystem::path profile_folder() {
    std::string home = environment_value("HOME");
    return home.empty() ? std::filesystem::path(".") : std::filesystem::path(home);
}

// A Linux user expects settings under the XDG config folder, not an AppData tree.
std::filesystem::path fallback_settings_root() {
    std::string config_home = environment_value("XDG_CONFIG_HOME");
    if (!config_home.empty()) return config_home;
    return profile_folder() / ".config";
}

}  // namespace quarn
