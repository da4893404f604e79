#pragma once
// What `quarn` says about itself: the general help, each command's own help and usage lines.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

struct CommandHelp {
    std::string name;
    std::string synopsis;  // the usage line(s), each beginning "Usage: quarn " or "  or:  quarn "
    std::string summary;   // one line for the general help's list
    std::string details;   // what it does, arguments, output, exit status, one example
    std::size_t min_args = 0;
    std::size_t max_args = 0;  // SIZE_MAX: any number
};

// Every command, in the order the general help lists them.
const std::vector<CommandHelp>& commands();
const CommandHelp* find_command(const std::string& name);

// `quarn --help`: usage, the commands, the options, streams, exit status and the environment.
std::string general_help();

// `quarn COMMAND --help` and `quarn help COMMAND`: the synopsis, then the details. The help of
// `call` lists every bridge operation with its arguments, from the bridge's own table.
std::string command_help(const CommandHelp& command);

// What a usage error shows after its reason: the synopsis and where the whole help is.
std::string usage_hint(const CommandHelp& command);

}  // namespace quarn
