#pragma once
// Starting the installed program, hidden, when the user logs on.
#include <filesystem>

#include "core/locations.h"

namespace quarn {

// Registers `executable` to start with the single argument "--autostart" at log-on, rewriting any
// earlier registration. Every failure is ignored.
void register_autostart(const std::filesystem::path& executable);

// Removes the program's log-on registration, wherever it pointed. Every failure is ignored.
void remove_autostart();

// Whether this run keeps the log-on registration: only the installed program does, and not with
// QUARN_NO_AUTOSTART=1 in its environment (scripts/run.sh's development install), which leaves
// whatever is registered as it is.
bool keeps_autostart();

// Whether the settings at `locations` want the program started at log-on.
bool wants_start_at_log_on(const Locations& locations);

// The registration as the switch wants it: the running executable when on, none when off.
void follow_start_at_log_on(bool on);

}  // namespace quarn
