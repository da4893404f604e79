#pragma once
// The XDG autostart entry that stands in for a log-on registration on Linux desktops.
#include <filesystem>
#include <string>
#include <string_view>

namespace quarn {

// $XDG_CONFIG_HOME/autostart/QUARN_Backup_Tavorin.desktop (~/.config when XDG_CONFIG_HOME is unset).
std::filesystem::path autostart_entry_path();

// Text as a desktop entry's string value holds it: the key file's escapes.
std::string desktop_string_value(std::string_view text);

// One argument as a desktop entry's Exec key holds it: quoted, with the quoting rule's escapes,
// "%" doubled for the field codes, then the string value's own escapes.
std::string desktop_exec_argument(std::string_view argument);

// The whole entry: Exec is the quoted executable followed by --autostart; TryExec the executable,
// so that a session starts nothing once the program is gone.
std::string autostart_entry_text(const std::filesystem::path& executable);

}  // namespace quarn
