/*
 * Turns the words of a quarn command line into one run of a command and an exit status. run_cli
 * sorts the words into quarn's own flags, the command and the rest, answers version and help
 * requests itself, and looks the command up in the shared table. Other commands go through
 * run_command, which parses the rest against the command's entry before it builds a Session and
 * calls the action. A wrong command line ends in status 2 with a hint, and a mistyped word may
 * also get a suggestion found by edit distance.
 */
#include "cli/cli.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "cli/commands.h"
#include "cli/help.h"
#include "cli/output.h"
#include "cli/session.h"
#include "core/version.h"

namespace quarn {

namespace {

// The options quarn itself takes before a command.
const std::vector<std::string> PROGRAM_OPTIONS = {"--json", "--help", "--version"};

// How many single-character edits turn one word into the other.
std::size_t edit_distance(const std::string& a, const std::string& b) {
    // Levenshtein distance kept in a single row: after round i, row[j] is the cost of turning the
    // first i characters of a into the first j of b. "bakup" to "backup" gives 1, one insertion.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten, because it is the diagonal neighbour of the next
            // column.
            std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// "; did you mean 'X'?" for the nearest of `known` to a mistyped word, when one is near enough to
// be what was meant; empty otherwise.
std::string suggestion(const std::string& typed, const std::vector<std::string>& known) {
    // Cut at '=', so that "--chanel=5" is compared as "--chanel" and lies 1 edit from "--channel".
    const std::string word = typed.substr(0, typed.find('='));
    std::string best;
    std::size_t best_distance = SIZE_MAX;
    for (const auto& candidate : known) {
        std::size_t distance = edit_distance(word, candidate);
        if (distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    // At least 2 edits are allowed, and a third of the length from 9 characters on. "restroe" is 2
    // from "restore", so it gets the suggestion.
    if (best.empty() || best_distance > std::max<std::size_t>(2, word.size() / 3)) return "";
    return "; did you mean '" + best + "'?";
}

std::vector<std::string> option_names(const Command& command) {
    std::vector<std::string> names;
    for (const CommandOption& option : command.options) names.push_back(option.name);
    // run_cli takes --help itself, so it is added here for the suggestions only.
    names.push_back("--help");
    return names;
}

std::vector<std::string> command_names() {
    std::vector<std::string> names;
    for (const Command& command : commands()) names.push_back(command.name);
    return names;
}

// Takes a command's options out of its arguments, wherever they stand: a flag at each place it is
// given, an option with a value as "--name VALUE" or "--name=VALUE", the last one counting. After
// "--" every word is an argument, so that a name may begin with "--".
CommandLine parse_command_line(const Command& command, std::vector<std::string> args) {
    const std::string hint = usage_hint(command);
    CommandLine line{command, {}, {}};
    std::vector<std::string> after_options;
    // Done before the options are looked for, so that words after "--" are never taken as options
    // or their values; "--channel --" therefore lacks its ID. Commands with free arguments keep
    // "--" as an ordinary word.
    if (auto end = std::find(args.begin(), args.end(), "--"); end != args.end() && !command.free_arguments) {
        after_options.assign(end + 1, args.end());
        args.erase(end, args.end());
    }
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
            // The next word has moved to place i. At i == 0 the unsigned index wraps round, and
            // the loop's ++i brings it back to 0.
            --i;
        }
    }
    // Named before the count: a mistyped option would otherwise count as an argument.
    for (const auto& arg : args) {
        if (!command.free_arguments && arg.starts_with("--")) {
            throw UsageError(
                "unknown option '" + arg + "' for '" + command.name + "'" + suggestion(arg, option_names(command)),
                hint);
        }
    }
    // Added only after the check above, which would refuse the ones that begin with "--".
    args.insert(args.end(), after_options.begin(), after_options.end());
    if (args.size() < command.min_args || args.size() > command.max_args) {
        throw UsageError("wrong number of arguments for '" + command.name + "'", hint);
    }
    line.arguments = std::move(args);
    return line;
}

void output_usage_error(std::ostream& out, std::ostream& err, Terminal terminal, const std::string& reason,
                        const std::string& hint) {
    // Used while run_cli is still reading its words and has no Output of its own yet; JSON is off
    // for it.
    Output(out, err, false, terminal).usage_error(reason, hint);
}

int run_command(const Command& command, std::vector<std::string> rest, const std::shared_ptr<Output>& output,
                ApiServices services) {
    // Parsed first, so that a usage error is thrown before a Session is made.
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
        } else if (command.empty() && arg.starts_with("-")) {
            // Before the command only quarn's own options stand.
            output_usage_error(out, err, terminal, "unknown option '" + arg + "'" + suggestion(arg, PROGRAM_OPTIONS),
                               general_help());
            return 2;
        } else if (command.empty()) {
            command = arg;
        } else {
            // The command's own options land here too; parse_command_line takes them out later.
            rest.push_back(arg);
        }
    }
    // The clock is read from services now, because services is moved into run_command further
    // down.
    auto output = std::make_shared<Output>(out, err, json, terminal, services.clock);
    // `quarn version` is `quarn --version`.
    if (command == "version" && rest.empty() && !help) {
        command.clear();
        version = true;
    }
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
        // `quarn help help` passes here as well and prints the page of the help command itself.
        help = true;
        command = rest[0];
        rest.clear();
    }
    const Command* chosen = find_command(command);
    if (!chosen) {
        output->usage_error("unknown command '" + command + "'" + suggestion(command, command_names()), general_help());
        return 2;
    }
    if (help || command == "help") {
        if (command == "help" && !rest.empty()) {
            output->usage_error("wrong number of arguments for 'help'", usage_hint(*chosen));
            return 2;
        }
        // The general help is for a bare `quarn help`; with --help or a command's name, that one
        // command's page is printed.
        out << (command == "help" && !help ? general_help() : command_help(*chosen));
        return 0;
    }
    try {
        // The parser and the actions both report a wrong command line by throwing UsageError;
        // other exceptions pass on to the caller.
        return run_command(*chosen, rest, output, std::move(services));
    } catch (const UsageError& usage) {
        output->usage_error(usage.what(), usage.hint());
        return 2;
    }
}

}  // namespace quarn
