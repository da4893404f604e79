#pragma once
// What `quarn` says about itself, from the table of commands: the general help, each command's own
// help and usage lines.
#include <string>

#include "cli/commands.h"

namespace quarn {

// The exit statuses most commands share, as their help says them.
inline constexpr const char* EXIT_CODES =
    "Exit status:\n"
    "  0  success\n"
    "  1  a failure: a call or a job that failed or refused, or a name that matches nothing\n"
    "  2  a usage error\n";

// Every bridge operation with its arguments, and under it each argument's kind, from the bridge's
// own table: the list in `call`'s help.
std::string operation_list();

// `quarn --help`: usage, the commands, the options, streams, exit status and the environment.
std::string general_help();

// `quarn COMMAND --help` and `quarn help COMMAND`: the synopsis, then the details.
std::string command_help(const Command& command);

// What a usage error shows after its reason: the synopsis and where the whole help is.
std::string usage_hint(const Command& command);

}  // namespace quarn
