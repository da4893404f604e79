#include "cli/cli.h"

#include <functional>
#include <map>
#include <optional>

#include "cli/interrupt.h"
#include "cli/snapshot_table.h"
#include "cli/terminal_window.h"
#include "app/bridge.h"
#include "core/job_failure.h"
#include "core/status_channel.h"
#include "core/version.h"

namespace quarn {

namespace {

constexpr const char* general_usage =
    "usage: quarn [--json] COMMAND [ARGS...]\n"
    "\n"
    "commands:\n"
    "  call OPERATION [ARG ...]       one bridge call as the page makes it; each ARG is a JSON value\n"
    "  settings                       print the settings record\n"
    "  settings set KEY VALUE         change one setting (VALUE as JSON, else as text)\n"
    "  worlds                         list the worlds found, one display name a line\n"
    "  snapshots                      list the snapshot folders, newest first\n"
    "  backup WORLD [--channel ID]    make a snapshot of a world and wait for it\n"
    "  restore SNAPSHOT               put a snapshot back over its world\n"
    "  export SNAPSHOT                export a snapshot as a .mcworld file\n"
    "  rename OLD NEW                 rename a snapshot folder, keeping its timestamp\n"
    "  verify SNAPSHOT                check that a snapshot is a world the game can load\n"
    "  watch WORLD [--channel ID]     Auto-Pilot in the foreground until Ctrl-C\n"
    "\n"
    "options:\n"
    "  --json      print every event as one JSON object per line\n"
    "  --help      this text, or with a command its own help\n"
    "  --version   the program's name and version\n";

struct Command {
    const char* usage;  // the command's own usage line(s)
    std::size_t min_args;
    std::size_t max_args;  // SIZE_MAX: any number
};

const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table = {
        {"call", {"usage: quarn call OPERATION [ARG ...]\n  each ARG is a JSON value: '\"text\"', true, 3\n", 1, SIZE_MAX}},
        {"settings", {"usage: quarn settings\n       quarn settings set KEY VALUE\n", 0, 3}},
        {"worlds", {"usage: quarn worlds\n", 0, 0}},
        {"snapshots", {"usage: quarn snapshots\n", 0, 0}},
        {"backup", {"usage: quarn backup WORLD [--channel ID]\n", 1, 1}},
        {"restore", {"usage: quarn restore SNAPSHOT\n", 1, 1}},
        {"export", {"usage: quarn export SNAPSHOT\n", 1, 1}},
        {"rename", {"usage: quarn rename OLD NEW\n", 2, 2}},
        {"verify",
         {"usage: quarn verify SNAPSHOT\n  exit 0 when the snapshot is a whole world, 1 with the reason when not\n", 1,
          1}},
        {"watch", {"usage: quarn watch WORLD [--channel ID]\n", 1, 1}},
    };
    return table;
}

struct UsageError {
    std::string message;
    std::string usage;
};

// Prints results and failures in the chosen form.
class Printer {
public:
    Printer(std::ostream& out, std::ostream& err, bool json) : out_(out), err_(err), json_(json) {}

    void result(const Json& value) {
        if (json_) {
            out_ << Json{{"result", value}}.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
        } else if (value.is_string()) {
            out_ << value.get<std::string>() << '\n';
        } else if (!value.is_null()) {
            out_ << value.dump(4, ' ', false, Json::error_handler_t::replace) << '\n';
        }
    }
    void lines(const std::vector<std::string>& texts, const Json& as_json) {
        if (json_) return result(as_json);
        for (const auto& text : texts) out_ << text << '\n';
    }
    void error(const std::string& text) {
        if (json_) {
            out_ << Json{{"error", text}}.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
        } else {
            err_ << "quarn: " << text << '\n';
        }
    }
    bool json() const { return json_; }

private:
    std::ostream& out_;
    std::ostream& err_;
    bool json_;
};

// Takes "--channel ID" out of the arguments.
std::string take_channel(std::vector<std::string>& args, const std::string& usage) {
    std::string channel;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--channel") {
            if (i + 1 >= args.size()) throw UsageError{"--channel needs an ID", usage};
            channel = args[i + 1];
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
            --i;
        } else if (args[i].starts_with("--channel=")) {
            channel = args[i].substr(10);
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
            --i;
        }
    }
    return channel;
}

class Session {
public:
    Session(std::ostream& out, std::ostream& err, bool json, ApiServices services)
        : printer_(out, err, json), window_(std::make_shared<TerminalWindow>(out, json)), api_(std::move(services)) {
        api_.attach_window(window_);
    }

    // A bridge call as the page makes it; false when it failed.
    bool call(const std::string& name, const Json& arguments, bool print_result = true) {
        BridgeResult outcome = call_bridge_operation(api_, name, arguments);
        if (!outcome.ok) {
            printer_.error(outcome.error);
            return false;
        }
        if (print_result) printer_.result(outcome.value);
        last_value_ = outcome.value;
        return true;
    }

    // Runs a job operation and waits for it and any worker it started.
    int job(const std::string& name, const Json& arguments, bool scan_first) {
        if (scan_first && !call("scan_worlds", Json::array(), false)) return 1;
        if (!call(name, arguments, false)) return 1;
        api_.wait_for_jobs();
        return job_status();
    }

    // 1 when a job that this session started failed or refused.
    int job_status() const { return window_->any_job_failed() ? 1 : 0; }

    Api& api() { return api_; }
    Printer& printer() { return printer_; }
    const Json& last_value() const { return last_value_; }

private:
    Printer printer_;
    std::shared_ptr<TerminalWindow> window_;
    Api api_;
    Json last_value_;
};

Json parse_json_argument(const std::string& text, const std::string& usage) {
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) throw UsageError{"not a JSON value: " + text, usage};
    return value;
}

int run_call(Session& session, const std::vector<std::string>& args, const std::string& usage) {
    Json arguments = Json::array();
    for (std::size_t i = 1; i < args.size(); ++i) arguments.push_back(parse_json_argument(args[i], usage));
    if (!session.call(args[0], arguments)) return 1;
    session.api().wait_for_jobs();
    return session.job_status();
}

int run_settings(Session& session, const std::vector<std::string>& args, const std::string& usage) {
    if (args.empty()) return session.call("load_config", Json::array()) ? 0 : 1;
    if (args.size() != 3 || args[0] != "set") throw UsageError{"expected: settings set KEY VALUE", usage};
    Json value = Json::parse(args[2], nullptr, false);
    if (value.is_discarded()) value = args[2];
    try {
        session.api().settings().update_or_throw([&](Json& record) { record[args[1]] = value; });
    } catch (const std::exception&) {
        session.printer().error(args[1] + " not stored: " + failure_text(std::current_exception()));
        return 1;
    }
    return session.call("load_config", Json::array()) ? 0 : 1;
}

int run_worlds(Session& session) {
    if (!session.call("scan_worlds", Json::array(), false)) return 1;
    std::vector<std::string> names = session.last_value().get<std::vector<std::string>>();
    session.printer().lines(names, session.last_value());
    return 0;
}

int run_snapshots(Session& session, std::ostream& out) {
    if (!session.call("get_archives_data", Json::array(), false)) return 1;
    const Json& records = session.last_value();
    if (session.printer().json()) {
        session.printer().result(records);
        return 0;
    }
    out << snapshot_table(records);
    return 0;
}

int run_watch(Session& session, const std::string& world, const std::string& channel) {
    catch_interrupts();  // before any worker starts
    if (!session.call("scan_worlds", Json::array(), false)) return 1;
    if (!session.call("toggle_auto_pilot", Json::array({true, world, channel}), false)) return 1;
    wait_for_interrupt();
    session.call("toggle_auto_pilot", Json::array({false, world, channel}), false);
    // No waiting for jobs here: the session's end stops every wait (a close sequence, a backup's
    // retries, the gateway's) and then waits for the jobs, so the command ends at once.
    return 0;
}

int run_verify(Session& session, const std::string& snapshot) {
    if (!session.call("verify_snapshot", Json::array({snapshot}), false)) return 1;
    const Json& check = session.last_value();
    bool whole = check.at("whole").get<bool>();
    if (session.printer().json()) {
        session.printer().result(check);
    } else {
        session.printer().lines({whole ? snapshot + ": whole" : snapshot + ": " + check.at("reason").get<std::string>()},
                                check);
    }
    return whole ? 0 : 1;
}

int dispatch(Session& session, const std::string& command, std::vector<std::string> args, std::ostream& out) {
    const std::string usage = commands().at(command).usage;
    if (command == "call") return run_call(session, args, usage);
    if (command == "settings") return run_settings(session, args, usage);
    if (command == "worlds") return run_worlds(session);
    if (command == "snapshots") return run_snapshots(session, out);
    if (command == "verify") return run_verify(session, args[0]);
    if (command == "rename") {
        // A refused rename is a failure too, for scripts that test the exit status.
        return session.call("rename_archive", Json::array({args[0], args[1]})) && session.last_value() == true ? 0 : 1;
    }
    if (command == "restore") return session.job("trigger_restore", Json::array({args[0]}), true);
    if (command == "export") return session.job("export_mcworld", Json::array({args[0]}), false);
    return 2;
}

}  // namespace

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return run_cli(args, out, err, ApiServices::system());
}

int run_cli(const std::vector<std::string>& raw_args, std::ostream& out, std::ostream& err, ApiServices services) {
    std::vector<std::string> args = raw_args;
    bool json = false;
    bool help = false;
    bool version = false;
    std::string command;
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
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
    if (version && command.empty()) {
        if (json) {
            out << Json{{"result", {{"name", "quarn"}, {"product", PRODUCT_NAME}, {"version", PRODUCT_VERSION}}}}.dump()
                << '\n';
        } else {
            out << "quarn (" << PRODUCT_NAME << ") " << PRODUCT_VERSION << '\n';
        }
        return 0;
    }
    if (command.empty()) {
        (help ? out : err) << general_usage;
        return help ? 0 : 2;
    }
    auto found = commands().find(command);
    if (found == commands().end()) {
        err << "quarn: unknown command '" << command << "'\n" << general_usage;
        return 2;
    }
    const Command& chosen = found->second;
    if (help) {
        out << chosen.usage;
        return 0;
    }
    try {
        std::string channel;
        if (command == "backup" || command == "watch") channel = take_channel(rest, chosen.usage);
        if (rest.size() < chosen.min_args || rest.size() > chosen.max_args) {
            throw UsageError{"wrong number of arguments for '" + command + "'", chosen.usage};
        }
        for (const auto& arg : rest) {
            if (command != "call" && command != "settings" && arg.starts_with("--")) {
                throw UsageError{"unknown option " + arg, chosen.usage};
            }
        }
        Session session(out, err, json, std::move(services));
        if (command == "backup") {
            return session.job("trigger_backup", Json::array({rest[0], channel}), true);
        }
        if (command == "watch") return run_watch(session, rest[0], channel);
        return dispatch(session, command, rest, out);
    } catch (const UsageError& usage) {
        err << "quarn: " << usage.message << '\n' << usage.usage;
        return 2;
    }
}

}  // namespace quarn
