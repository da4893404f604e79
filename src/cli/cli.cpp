#include "cli/cli.h"

#include <cstddef>
#include <memory>

#include "cli/commands.h"
#include "cli/help.h"
#include "cli/output.h"
#include "cli/session.h"
#include "core/version.h"

namespace quarn {

namespace {

// Takes a command's options out of its arguments, wherever they stand: a flag at each place it is
// given, an option with a value as "--name VALUE" or "--name=VALUE", the last one counting.
CommandLine parse_command_line(const Command& command, std::vector<std::string> args) {
    const std::string hint = usage_hint(command);
    CommandLine line{command, {}, {}};
    for (const CommandOption& option : command.options) {
        for (std::size_t i = 0; i < args.size(); ++i) {
            std::size_t taken = 0;
            if (option.value_name.empty()) {
                if (args[i] == option.name) {
                    line.values[option.name] = "";
                    taken = 1;
                }
            } else if (args[i] == option.name) {
                if (i + 1 >= args.size()) throw UsageError(option.name + " needs an " + option.value_name, hint);
                line.values[option.name] = args[i + 1];
                taken = 2;
            } else if (args[i].starts_with(option.name + "=")) {
                line.values[option.name] = args[i].substr(option.name.size() + 1);
                taken = 1;
            }
            if (taken == 0) continue;
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                       args.begin() + static_cast<std::ptrdiff_t>(i + taken));
            --i;
        }
    }
    if (args.size() < command.min_args || args.size() > command.max_args) {
        throw UsageError("wrong number of arguments for '" + command.name + "'", hint);
    }
    for (const auto& arg : args) {
        if (!command.free_arguments && arg.starts_with("--")) throw UsageError("unknown option " + arg, hint);
    }
    line.arguments = std::move(args);
    return line;
}

int run_command(const Command& command, std::vector<std::string> rest, const std::shared_ptr<Output>& output,
                ApiServices services) {
    CommandLine line = parse_command_line(command, std::move(rest));
    if (!command.action) return 2;
    Session session(output, std::move(services));
    return command.action(session, line);
}

}  // namespace

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return run_cli(args, out, err, ApiServices::system(), process_terminal());
}

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, ApiServices services,
            Terminal terminal) {
    bool json = false;
    bool help = false;
    bool version = false;
    std::string command;
    std::vector<std::string> rest;
    for (const std::string& arg : args) {
        if (command.empty() && arg == "--json") {
            json = true;
        } else if (command.empty() && arg == "--version") {
            version = true;
        } else if ((arg == "--help" || arg == "-h") && (command != "call" || rest.empty())) {
            // After `call` only the first word can ask for help; later ones are arguments.
            help = true;
        } else if (arg == "--json" && command != "call") {
            json = true;
        } else if (command.empty()) {
            command = arg;
        } else {
            rest.push_back(arg);
        }
    }
    auto output = std::make_shared<Output>(out, err, json, terminal);
    if (version && command.empty()) {
        output->result(std::string("quarn (") + PRODUCT_NAME + ") " + PRODUCT_VERSION + "\n",
                       Json{{"name", "quarn"}, {"product", PRODUCT_NAME}, {"version", PRODUCT_VERSION}});
        return 0;
    }
    if (command.empty()) {
        if (!help) {
            output->usage_error("no command given", general_help());
            return 2;
        }
        out << general_help();
        return 0;
    }
    // `quarn help COMMAND` is `quarn COMMAND --help`.
    if (command == "help" && rest.size() == 1) {
        help = true;
        command = rest[0];
        rest.clear();
    }
    const Command* chosen = find_command(command);
    if (!chosen) {
        output->usage_error("unknown command '" + command + "'", general_help());
        return 2;
    }
    if (help || command == "help") {
        if (command == "help" && !rest.empty()) {
            output->usage_error("wrong number of arguments for 'help'", usage_hint(*chosen));
            return 2;
        }
        out << (command == "help" && !help ? general_help() : command_help(*chosen));
        return 0;
    }
    try {
        return run_command(*chosen, rest, output, std::move(services));
    } catch (const UsageError& usage) {
        output->usage_error(usage.what(), usage.hint());
        return 2;
    }
}

}  // namespace quarn
