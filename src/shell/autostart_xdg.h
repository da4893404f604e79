#pragma once
// The XDG autostart entry that stands in for a log-on registration on Linux desktops.
#include <filesystem>
#include <string>
#include <string_view>

namespace quarn {

// $XDG_CONFIG_HOME/autostart/QUARN_Backup_Tavorin.desktop (~/.config when XDG_CONFIG_HOME is unset).
std::filesystem::path autostart_entry_path();

// One argument as a desktop entry's Exec key holds it: quoted, with the quoting rule's escapes,
// "%" doubled for the field codes, then the string value's own escapes.
std::string desktop_exec_argument(std::string_view argument);

// The whole entry: Exec is the quoted executable followed by --autostart.
std::string autostart_entry_text(const std::filesystem::path& executable);

}  // namespace quarn
