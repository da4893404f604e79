#pragma once
// Starting the installed program, hidden, when the user logs on.
#include <filesystem>

namespace quarn {

// Registers `executable` to start with the single argument "--autostart" at log-on, rewriting any
// earlier registration. Every failure is ignored.
void register_autostart(const std::filesystem::path& executable);

}  // namespace quarn
