#pragma once
// Every `quarn` command, defined once: its name, arguments, options, help and what it does.
#include <cstddef>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace quarn {

class Session;
struct Command;

// A command line that asks for nothing the program does: what() is the reason.
class UsageError : public std::runtime_error {
public:
    UsageError(const std::string& reason, std::string hint) : std::runtime_error(reason), hint_(std::move(hint)) {}
    const std::string& hint() const { return hint_; }  // what to type instead

private:
    std::string hint_;
};

// An option a command takes anywhere among its arguments: a flag ("--force"), or one with a value
// ("--channel ID" or "--channel=ID"; the last one given counts).
struct CommandOption {
    std::string name;
    std::string value_name;  // empty for a flag
};

// A command's arguments once its options are taken out of them.
struct CommandLine {
    const Command& command;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> values;  // each option given, a flag's value empty

    bool has(const std::string& option) const;
    std::string value(const std::string& option) const;  // empty when not given
};

struct Command {
    std::string name;
    std::string synopsis;  // the usage line(s), each beginning "Usage: quarn " or "  or:  quarn "
    std::string summary;   // one line for the general help's list
    std::string details;   // what it does, arguments, output, exit status, one example
    std::size_t min_args = 0;
    std::size_t max_args = 0;  // SIZE_MAX: any number
    std::vector<CommandOption> options;
    bool free_arguments = false;  // arguments may begin with "--" (JSON values, setting values)
    std::string listed_form;      // how the general help lists it, when not as its first usage line
    // Runs it; gives the exit status. Empty for `help`, which needs no session.
    std::function<int(Session&, const CommandLine&)> action;
};

// Every command, in the order the general help lists them.
const std::vector<Command>& commands();
const Command* find_command(const std::string& name);

}  // namespace quarn
