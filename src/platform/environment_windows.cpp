#include "platform/environment.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <optional>

#include "platform/utf8_path.h"
#include "platform/wide_text_windows.h"

namespace quarn {

// Read from the process's own environment block in UTF-16: the narrow C runtime copy would hold
// the values in the system's code page.
std::string environment_value(const char* name) {
    std::wstring wide_name = widen(name);
    std::wstring value(256, L'\0');
    for (;;) {
        DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) return {};
        if (length < value.size()) {
            value.resize(length);
            return narrow(value);
        }
        value.resize(length);  // too small: length is the size needed, with the final null
    }
}

std::filesystem::path profile_folder() {
    std::string profile = environment_value("USERPROFILE");
    if (!profile.empty()) return path_from_utf8(profile);
    std::string drive = environment_value("HOMEDRIVE");
    std::string home = environment_value("HOMEPATH");
    if (!drive.empty() && !home.empty()) return path_from_utf8(drive + home);
    return std::filesystem::path(".");
}

namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID which) {
    PWSTR text = nullptr;
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(which, KF_FLAG_DEFAULT, nullptr, &text)) && text && *text) folder = text;
    ::CoTaskMemFree(text);
    return folder;
}

bool same_folder(const std::filesystem::path& left, const std::filesystem::path& right) {
    std::error_code error;
    if (std::filesystem::equivalent(left, right, error)) return true;
    return ::CompareStringOrdinal(left.c_str(), -1, right.c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

std::filesystem::path documents_folder() {
    const std::filesystem::path profile = profile_folder();
    // A profile folder that is not the shell's (USERPROFILE pointed elsewhere) keeps its own.
    const std::optional<std::filesystem::path> shell_profile = known_folder(FOLDERID_Profile);
    if (shell_profile && same_folder(*shell_profile, profile)) {
        if (auto documents = known_folder(FOLDERID_Documents)) return *documents;
    }
    return profile / "Documents";
}

std::filesystem::path fallback_settings_root() { return profile_folder() / "AppData" / "Local"; }

}  // namespace quarn
