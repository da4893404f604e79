#pragma once
// The user's environment as this OS gives it: variables, the profile folder, the settings root.
#include <filesystem>
#include <string>

namespace quarn {

// The value of an environment variable as UTF-8, empty when unset.
std::string environment_value(const char* name);

// The user's profile folder: HOME on POSIX systems, USERPROFILE on Windows.
std::filesystem::path profile_folder();
// The user's Documents folder. On Windows the shell's (OneDrive or a company share may have moved it
// away from the profile folder) while the profile folder is the shell's own; otherwise, and on
// other systems, "Documents" in the profile folder.
std::filesystem::path documents_folder();
// The settings folder's parent when LOCALAPPDATA is missing.
std::filesystem::path fallback_settings_root();

}  // namespace quarn
