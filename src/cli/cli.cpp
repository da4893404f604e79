#include "cli/cli.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/bridge.h"
#include "cli/help.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "cli/setting_values.h"
#include "cli/snapshot_table.h"
#include "cli/terminal_window.h"
#include "core/job_failure.h"
#include "core/version.h"
#include "platform/utf8_path.h"

namespace quarn {

namespace {

// A command line that asks for nothing the program does: what() is the reason.
class UsageError : public std::runtime_error {
public:
    UsageError(const std::string& reason, std::string hint) : std::runtime_error(reason), hint_(std::move(hint)) {}
    const std::string& hint() const { return hint_; }  // what to type instead

private:
    std::string hint_;
};

// One run of a command: the bridge object with the terminal as its window.
class Session {
public:
    Session(std::shared_ptr<Output> output, ApiServices services)
        : output_(std::move(output)), window_(std::make_shared<TerminalWindow>(output_)), api_(std::move(services)) {
        api_.attach_window(window_);
    }

    // A bridge call as the page makes it; false when it failed (the failure is printed).
    bool call(const std::string& name, const Json& arguments, bool print_result = true) {
        BridgeResult outcome = call_bridge_operation(api_, name, arguments);
        if (!outcome.ok) {
            output_->error(outcome.error);
            return false;
        }
        if (print_result) output_->result(outcome.value);
        last_value_ = outcome.value;
        return true;
    }

    // The scan the page makes when it loads: jobs find their world in the table it fills.
    bool scan() { return call("scan_worlds", Json::array(), false); }

    // Starts a job operation and waits for it and any worker it started; its results are printed.
    int job(const std::string& name, const Json& arguments) {
        window_->print_what_jobs_make();
        if (!call(name, arguments, false)) return 1;
        return wait_for_jobs();
    }

    // 1 when a job that this session started failed or refused.
    int wait_for_jobs() {
        api_.wait_for_jobs();
        return window_->any_job_failed() ? 1 : 0;
    }

    // Once Auto-Pilot is armed: waits for Ctrl-C (or a request to end), then disarms it.
    int auto_pilot_until_interrupted(const Json& world, const Json& channel) {
        wait_for_interrupt();
        call("toggle_auto_pilot", Json::array({false, world, channel}), false);
        // No waiting for jobs here: the session's end stops every wait (a close sequence, a backup's
        // retries, the gateway's) and then waits for the jobs, so the command ends at once.
        return 0;
    }

    // A failure that the command line names itself, with what to type instead.
    int refuse(const std::string& reason) {
        output_->error(reason);
        return 1;
    }

    bool world_is_listed(const std::string& world) const { return api_.worlds_data()->contains(world); }

    Api& api() { return api_; }
    Output& output() { return *output_; }
    TerminalWindow& window() { return *window_; }
    const Json& last_value() const { return last_value_; }

private:
    std::shared_ptr<Output> output_;
    std::shared_ptr<TerminalWindow> window_;
    Api api_;
    Json last_value_;
};

std::string no_world(const std::string& world) {
    return "no world named '" + world + "' was found; 'quarn worlds' lists the worlds by name";
}

std::string no_snapshot(Session& session, const std::string& snapshot) {
    return "no snapshot named '" + snapshot + "' in " + session.api().get_active_backup_dir() +
           "; 'quarn snapshots' lists them";
}

// A JSON value given on the command line; `not_json` is the refusal of text that is none.
Json parse_json_argument(const std::string& text, const std::string& hint, const std::string& not_json) {
    try {
        return parse_json(text);
    } catch (const JsonTooDeep& refused) {
        // The text itself is too long to repeat: the reason is enough.
        throw UsageError{refused.what(), hint};
    } catch (const JsonError&) {
        throw UsageError{not_json, hint};
    }
}

// The bridge table's entry for an operation; nothing for a name it does not offer.
std::optional<Json> bridge_operation(const std::string& name) {
    const Json table = bridge_operation_table();
    for (const Json& operation : table.at("operations")) {
        if (operation.at("name") == name) return operation;
    }
    return std::nullopt;
}

bool reads_worlds(const std::string& operation) {
    std::optional<Json> entry = bridge_operation(operation);
    return entry && entry->at("reads_worlds").get<bool>();
}

int run_call(Session& session, const std::vector<std::string>& args, const std::string& hint) {
    const std::string& name = args[0];
    Json arguments = Json::array();
    for (std::size_t i = 1; i < args.size(); ++i) {
        arguments.push_back(
            parse_json_argument(args[i], hint, "not a JSON value: " + args[i] + " (text is written '\"text\"')"));
    }
    std::optional<Json> operation = bridge_operation(name);
    if (operation) {
        // Arguments that may be null can be left off at the end.
        const Json& kinds = operation->at("arguments");
        while (arguments.size() < kinds.size() && kinds[arguments.size()] == "optional_text") {
            arguments.push_back(nullptr);
        }
    }
    const bool arms_auto_pilot = name == "toggle_auto_pilot" && !arguments.empty() && arguments[0] == true;
    if (arms_auto_pilot) catch_interrupts();  // before any worker starts
    if (reads_worlds(name) && !session.scan()) return 1;
    if (!session.call(name, arguments)) return 1;
    if (arms_auto_pilot) {
        return session.auto_pilot_until_interrupted(arguments[1], arguments.size() > 2 ? arguments[2] : Json());
    }
    return session.wait_for_jobs();
}

int print_setting(Session& session, const Json& record, const std::string& key, const CommandHelp& command) {
    if (record.is_object() && record.contains(key)) {
        session.output().result(record.at(key));
        return 0;
    }
    const Json defaults = default_settings();
    // A reader that finds a key of the nine missing uses its default.
    if (defaults.contains(key)) {
        session.output().result(defaults.at(key));
        return 0;
    }
    throw UsageError{"no setting named '" + key + "'", usage_hint(command)};
}

int run_settings(Session& session, std::vector<std::string> args, bool force, const CommandHelp& command) {
    if (args.empty() && !force) return session.call("load_config", Json::array()) ? 0 : 1;
    if (args.size() == 2 && args[0] == "get" && !force) {
        return print_setting(session, session.api().load_config(), args[1], command);
    }
    if (args.size() != 3 || args[0] != "set") throw UsageError{"expected: settings set KEY VALUE", usage_hint(command)};
    const std::string& key = args[1];
    Json value;
    if (force) {
        value = parse_json_argument(args[2], "Usage: quarn settings set KEY VALUE --force\n",
                                    "with --force VALUE is a JSON value ('\"text\"' for text), not " + args[2]);
    } else {
        try {
            value = setting_value(key, args[2]);
        } catch (const SettingValueError& refused) {
            // Nothing is written: the file stays as it was, byte for byte.
            throw UsageError(refused.reason, "Usage: quarn settings set " + refused.form + "\n");
        }
    }
    try {
        session.api().settings().update_or_throw([&](Json& record) { record[key] = value; });
    } catch (const std::exception&) {
        return session.refuse(key + " not stored: " + failure_text(std::current_exception()));
    }
    session.output().result(value);
    return 0;
}

int run_worlds(Session& session) {
    if (!session.scan()) return 1;
    const Json& names = session.last_value();
    std::string text;
    for (const Json& name : names) text += name.get<std::string>() + "\n";
    session.output().result(text, names);
    return 0;
}

int run_snapshots(Session& session) {
    if (!session.call("get_archives_data", Json::array(), false)) return 1;
    const Json records = session.last_value();
    Json disk_use;
    if (session.call("get_disk_use", Json::array(), false)) disk_use = session.last_value();
    const Terminal& terminal = session.output().terminal();
    session.output().result(snapshot_table(records, terminal.columns, terminal.colour_output, disk_use), records);
    return 0;
}

int run_backup(Session& session, const std::string& world, const std::string& channel) {
    if (!session.scan()) return 1;
    if (!session.world_is_listed(world)) return session.refuse(no_world(world));
    return session.job("trigger_backup", Json::array({world, channel}));
}

int run_watch(Session& session, const std::string& world, const std::string& channel) {
    catch_interrupts();  // before any worker starts
    if (!session.scan()) return 1;
    if (!session.world_is_listed(world)) return session.refuse(no_world(world));
    session.window().print_what_jobs_make();
    if (!session.call("toggle_auto_pilot", Json::array({true, world, channel}), false)) return 1;
    return session.auto_pilot_until_interrupted(world, channel);
}

// Restore and export: a snapshot that the catalogue lists, else the command says where to look.
int run_snapshot_job(Session& session, const std::string& operation, const std::string& snapshot) {
    if (!session.api().snapshot_folder(snapshot)) return session.refuse(no_snapshot(session, snapshot));
    if (reads_worlds(operation) && !session.scan()) return 1;
    return session.job(operation, Json::array({snapshot}));
}

int run_rename(Session& session, const std::string& old_name, const std::string& new_name) {
    if (!session.api().snapshot_folder(old_name)) return session.refuse(no_snapshot(session, old_name));
    try {
        std::string renamed = session.api().rename_snapshot_folder(old_name, new_name);
        std::string path = utf8_of(path_from_utf8(session.api().get_active_backup_dir()) / path_from_utf8(renamed));
        session.output().result(renamed + "\n", Json{{"name", renamed}, {"path", path}});
        return 0;
    } catch (const std::exception& refused) {
        return session.refuse(std::string("not renamed: ") + refused.what());
    }
}

int run_delete(Session& session, const std::string& snapshot, bool for_good) {
    if (!session.api().snapshot_folder(snapshot)) return session.refuse(no_snapshot(session, snapshot));
    if (!session.call("delete_snapshot", Json::array({snapshot, for_good}), false)) return 1;
    const Json deleted = session.last_value();
    if (deleted.at("deleted") != true) {
        return session.refuse("there is no trash here; 'quarn delete --for-good' deletes it for good");
    }
    std::string done = deleted.at("trash") == true ? "moved to the trash: " : "deleted for good: ";
    session.output().result(done + snapshot + "\n", deleted);
    return 0;
}

int run_verify(Session& session, const std::string& snapshot) {
    if (!session.api().snapshot_folder(snapshot)) return session.refuse(no_snapshot(session, snapshot));
    if (!session.call("verify_snapshot", Json::array({snapshot}), false)) return 1;
    const Json& check = session.last_value();
    bool whole = check.at("whole").get<bool>();
    std::string text = snapshot + ": " + (whole ? std::string("whole") : check.at("reason").get<std::string>()) + "\n";
    session.output().result(text, check);
    return whole ? 0 : 1;
}

// Takes "--channel ID" out of the arguments.
std::string take_channel(std::vector<std::string>& args, const std::string& hint) {
    std::string channel;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--channel") {
            if (i + 1 >= args.size()) throw UsageError{"--channel needs an ID", hint};
            channel = args[i + 1];
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                       args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
            --i;
        } else if (args[i].starts_with("--channel=")) {
            channel = args[i].substr(10);
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
            --i;
        }
    }
    return channel;
}

// Takes a flag out of the arguments; true when it was there.
bool take_flag(std::vector<std::string>& args, const std::string& flag) { return std::erase(args, flag) > 0; }

int run_command(const CommandHelp& command, std::vector<std::string> rest, const std::shared_ptr<Output>& output,
                ApiServices services) {
    const std::string hint = usage_hint(command);
    const std::string& name = command.name;
    std::string channel;
    if (name == "backup" || name == "watch") channel = take_channel(rest, hint);
    bool force = name == "settings" && take_flag(rest, "--force");
    bool for_good = name == "delete" && take_flag(rest, "--for-good");
    if (rest.size() < command.min_args || rest.size() > command.max_args) {
        throw UsageError{"wrong number of arguments for '" + name + "'", hint};
    }
    for (const auto& arg : rest) {
        if (name != "call" && name != "settings" && arg.starts_with("--"))
            throw UsageError{"unknown option " + arg, hint};
    }
    Session session(output, std::move(services));
    if (name == "call") return run_call(session, rest, hint);
    if (name == "settings") return run_settings(session, rest, force, command);
    if (name == "worlds") return run_worlds(session);
    if (name == "snapshots") return run_snapshots(session);
    if (name == "backup") return run_backup(session, rest[0], channel);
    if (name == "watch") return run_watch(session, rest[0], channel);
    if (name == "restore") return run_snapshot_job(session, "trigger_restore", rest[0]);
    if (name == "export") return run_snapshot_job(session, "export_mcworld", rest[0]);
    if (name == "rename") return run_rename(session, rest[0], rest[1]);
    if (name == "verify") return run_verify(session, rest[0]);
    if (name == "delete") return run_delete(session, rest[0], for_good);
    return 2;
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
    const CommandHelp* chosen = find_command(command);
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
