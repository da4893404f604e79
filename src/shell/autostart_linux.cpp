#include "platform/file_ops.h"
#include "core/locations.h"
#include "shell/app_identity.h"
#include "shell/autostart.h"
#include "shell/autostart_xdg.h"

namespace quarn {

std::filesystem::path autostart_entry_path() {
    std::filesystem::path config_home = environment_value("XDG_CONFIG_HOME");
    // The base directory rules ignore a relative XDG_CONFIG_HOME.
    if (config_home.empty() || config_home.is_relative()) config_home = profile_folder() / ".config";
    return config_home / "autostart" / "QUARN_Backup_Tavorin.desktop";
}

std::string desktop_string_value(std::string_view text) {
    std::string value;
    for (char c : text) {
        switch (c) {
            case '\\': value += "\\\\"; break;
            case '\n': value += "\\n"; break;
            case '\r': value += "\\r"; break;
            case '\t': value += "\\t"; break;
            default: value += c;
        }
    }
    return value;
}

std::string desktop_exec_argument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // The key file's own escapes apply before the quoting rule, so they are added last.
    return desktop_string_value(quoted);
}

std::string autostart_entry_text(const std::filesystem::path& executable) {
    return std::string(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=") +
           APP_DISPLAY_NAME +
           "\n"
           "Comment=Keeps your Minecraft worlds backed up from the tray\n"
           // The session skips the entry once the program is gone (its package removed).
           "TryExec=" +
           desktop_string_value(executable.string()) +
           "\n"
           "Exec=" +
           desktop_exec_argument(executable.string()) +
           " --autostart\n"
           "Icon=" +
           APP_ID +
           "\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void register_autostart(const std::filesystem::path& executable) {
    try {
        if (executable.empty()) return;
        std::filesystem::path entry = autostart_entry_path();
        // A new account may lack the folder; the user still expects the program to start at log-on.
        std::filesystem::create_directories(entry.parent_path());
        atomic_replace_file(entry, autostart_entry_text(executable));
    } catch (...) {
        // Starting at log-on is a convenience; the program runs on without it.
    }
}

void remove_autostart() {
    try {
        std::error_code error;
        std::filesystem::remove(autostart_entry_path(), error);
    } catch (...) {
        // An entry that cannot go stays; the program runs on.
    }
}

}  // namespace quarn
