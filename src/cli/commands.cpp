/*
 * Holds the table of quarn's commands and the functions that carry them out. An entry joins the
 * help text, argument limits and options to a lambda that hands the parsed CommandLine to one of
 * the run_ functions; version and help have no action. Those functions work through a Session:
 * they check what the user named, scan for worlds where that is needed, run bridge operations or
 * jobs, and return the exit status. Wrongly written commands throw UsageError for the caller to
 * print. commands() adds the off-site and server commands to the table, and find_command() looks
 * names up in it.
 */
#include "cli/commands.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "app/bridge.h"
#include "cli/help.h"
#include "cli/interrupt.h"
#include "cli/offsite_commands.h"
#include "cli/server_commands.h"
#include "cli/session.h"
#include "cli/setting_values.h"
#include "cli/snapshot_table.h"
#include "core/job_failure.h"
#include "core/settings_table.h"
#include "platform/utf8_path.h"

namespace quarn {

namespace {

// Shared by backup and watch, which both refuse a world that the scan did not list.
std::string no_world(const std::string& world) {
    return "no world named '" + world + "' was found; 'quarn worlds' lists the worlds by name";
}

// The text names the active backup folder, the place to compare with when the snapshot lies under
// another root.
std::string no_snapshot(Session& session, const std::string& snapshot) {
    return "no snapshot named '" + snapshot + "' in " + session.api().get_active_backup_dir() +
           "; 'quarn snapshots' lists them";
}

// A JSON value given on the command line; `not_json` is the refusal of text that is none.
Json parse_json_argument(const std::string& text, const std::string& hint, const std::string& not_json) {
    // Both failures become a UsageError, so a bad value ends the command before an operation is
    // called or a setting stored. The caller supplies the wording for text that is no JSON, since
    // `call` and `settings set --force` explain the quoting in different words.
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
    // The table is returned by value, so the entry found is copied out: a reference into this
    // local table would dangle after the return. Names are compared exactly.
    const Json table = bridge_operation_table();
    for (const Json& operation : table.at("operations")) {
        if (operation.at("name") == name) return operation;
    }
    return std::nullopt;
}

bool reads_worlds(const std::string& operation) {
    // False for a name the table does not hold, so no scan is spent on it and the call that
    // follows has to refuse it. The answer comes from the bridge table and not from a list kept
    // here, so an operation marked there gets its scan without a change to this function.
    std::optional<Json> entry = bridge_operation(operation);
    return entry && entry->at("reads_worlds").get<bool>();
}

int run_call(Session& session, const std::vector<std::string>& args, const std::string& hint) {
    // The command's minimum of one argument makes args[0] certain. Each word after it must be JSON
    // by itself: 3 is a number and '"light"' a string, while a bare light is refused before
    // anything runs.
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
        // arguments.size() is also the index of the first missing argument. With the kinds text
        // and optional_text and one argument given, kinds[1] is optional_text, so null is added,
        // both sizes are 2 and the loop ends. It stops at the first missing argument of another
        // kind, so a required one is never made up and the count stays wrong for the call to
        // refuse.
        while (arguments.size() < kinds.size() && kinds[arguments.size()] == "optional_text") {
            arguments.push_back(nullptr);
        }
    }
    // Only the JSON value true counts; "true" in quotes arms nothing here. This has to be known
    // before the call, because the interrupts are to be caught before the operation can start a
    // worker.
    const bool arms_auto_pilot = name == "toggle_auto_pilot" && !arguments.empty() && arguments[0] == true;
    if (arms_auto_pilot) catch_interrupts();  // before any worker starts
    // The scan comes before the call because such an operation works on the world table. When the
    // scan fails, the operation is not called at all.
    if (reads_worlds(name) && !session.scan()) return 1;
    if (!session.call(name, arguments)) return 1;
    // Arming is not the end of the command: like `watch`, it stays until interrupted, while other
    // operations only wait for the jobs they started. The second argument is the world and the
    // third the channel; null is passed when there is no third.
    if (arms_auto_pilot) {
        return session.auto_pilot_until_interrupted(arguments[1], arguments.size() > 2 ? arguments[2] : Json());
    }
    return session.wait_for_jobs();
}

int print_setting(Session& session, const Json& record, const std::string& key, const Command& command) {
    // The stored record is asked first, then the table's default, then the key is refused. In this
    // order a key stored with --force that the table does not know can still be read back. A
    // record that is no object is treated as one without keys, so a known setting then shows its
    // default.
    if (record.is_object() && record.contains(key)) {
        session.output().result(record.at(key));
        return 0;
    }
    // A reader that finds a key of the table missing uses its default.
    if (find_setting(key)) {
        session.output().result(setting_default(key));
        return 0;
    }
    throw UsageError{"no setting named '" + key + "'", usage_hint(command)};
}

// The forms are told apart by the number of words and the first of them. The command takes free
// arguments, so a value that begins with "--" arrives here as a word instead of being refused as
// an unknown option. --force has a meaning only together with set: alone or with get it falls
// through to the usage error.
int run_settings(Session& session, std::vector<std::string> args, bool force, const Command& command) {
    if (args.empty() && !force) return session.call("load_config", Json::array()) ? 0 : 1;
    if (args.size() == 2 && args[0] == "get" && !force) {
        return print_setting(session, session.api().load_config(), args[1], command);
    }
    if (args.size() != 3 || args[0] != "set") throw UsageError{"expected: settings set KEY VALUE", usage_hint(command)};
    const std::string& key = args[1];
    Json value;
    if (force) {
        // The text is read as JSON and the table of settings is not asked. `set theme light
        // --force` is therefore refused, as light is no JSON, while `set theme '"light"' --force`
        // stores the string.
        value = parse_json_argument(args[2], "Usage: quarn settings set KEY VALUE --force\n",
                                    "with --force VALUE is a JSON value ('\"text\"' for text), not " + args[2]);
    } else {
        try {
            // Without --force the key decides how the text is read. A refusal carries both the
            // reason and the form expected, and the form becomes the usage line of the error.
            value = setting_value(key, args[2]);
        } catch (const SettingValueError& refused) {
            // Nothing is written: the file stays as it was, byte for byte.
            throw UsageError(refused.reason, "Usage: quarn settings set " + refused.form + "\n");
        }
    }
    try {
        // The lambda sets this one key in the record it is handed and leaves the other settings as
        // they are. A failed update arrives as an exception, so the value is printed below only
        // after the update went through.
        session.api().settings().update_or_throw([&](Json& record) { record[key] = value; });
    } catch (const std::exception&) {
        return session.refuse(key + " not stored: " + failure_text(std::current_exception()));
    }
    session.output().result(value);
    return 0;
}

int run_worlds(Session& session, const std::vector<std::string>& args, const Command& command) {
    // `add` or `remove` without a folder does not enter this block; it passes the test for
    // `folders` too and ends in the usage error further down.
    if (args.size() == 2 && (args[0] == "add" || args[0] == "remove")) {
        try {
            if (args[0] == "add") {
                session.output().result(Json(session.api().add_world_folder(args[1])));
                return 0;
            }
            // False means that the folder was not among those added. That is a refusal with its
            // own text, not a usage error, and it points to the list where the right spelling can
            // be found.
            if (!session.api().remove_world_folder(args[1])) {
                return session.refuse("no world folder " + args[1] + " was added (quarn worlds folders lists them)");
            }
            session.output().result(Json(args[1]));
            return 0;
        } catch (const std::invalid_argument& refused) {
            // std::invalid_argument is itself a std::exception, so it has to be caught first; the
            // other way round this branch would never run. It is answered with the usage hint,
            // while other failures are reported as folders that were not stored.
            throw UsageError(refused.what(), usage_hint(command));
        } catch (const std::exception&) {
            return session.refuse("the world folders not stored: " + failure_text(std::current_exception()));
        }
    }
    if (args.size() == 1 && args[0] == "folders") {
        // No scan is run, as the added folders come from the details and not from the worlds
        // found. With none added, the text is empty and the JSON result is the empty list.
        Json added = session.api().get_world_details().at("added");
        std::string text;
        for (const Json& folder : added) text += folder.get<std::string>() + "\n";
        session.output().result(text, added);
        return 0;
    }
    if (!args.empty())
        throw UsageError{"expected: worlds, worlds folders, or worlds add|remove FOLDER", usage_hint(command)};
    if (!session.scan()) return 1;
    // scan() leaves the display names as the session's last value, and from here on both the text
    // and the JSON result are made from this copy.
    const Json names = session.last_value();
    // Finding no world is not a failure: the places searched go out as a status line, and the code
    // below still gives the empty result and returns 0.
    if (names.empty()) {
        // Said where a user reads it, beside an empty list that scripts still read as empty.
        std::string looked = "No worlds found. Looked in:";
        const Json details = session.api().get_world_details();
        for (const Json& root : details.at("roots")) looked += "\n  " + root.get<std::string>();
        session.output().status(looked, token::TEXT_MUTED);
    }
    std::string text;
    for (const Json& name : names) text += name.get<std::string>() + "\n";
    session.output().result(text, names);
    return 0;
}

// A table for a person at a terminal; for a script, the documented tab-separated lines or names.
int run_snapshots(Session& session, bool names_only) {
    // The records are fetched without being printed, then shown in one of three forms. The JSON
    // result is the same in each, so --names, a pipe and a terminal differ only in their text.
    if (!session.call("get_archives_data", Json::array(), false)) return 1;
    const Json records = session.last_value();
    const Terminal& terminal = session.output().terminal();
    if (names_only) {
        session.output().result(snapshot_names(records), records);
    } else if (terminal.columns == 0) {
        // Zero columns means that there is no terminal, so a script gets lines that do not depend
        // on the width of a window. --names is tested earlier and gives plain names on a terminal
        // too.
        session.output().result(snapshot_lines(records), records);
    } else {
        // Only the table shows the disk use, so it is asked for only here. When that call fails,
        // disk_use stays null and the table is still printed with the status 0.
        Json disk_use;
        if (session.call("get_disk_use", Json::array(), false)) disk_use = session.last_value();
        session.output().result(snapshot_table(records, terminal.columns, terminal.colour_output, disk_use), records);
    }
    return 0;
}

int run_backup(Session& session, const std::string& world, const std::string& channel) {
    // The scan has to come first, as world_is_listed() asks about the worlds that were found. A
    // mistyped name is then refused here, before a job is started for it.
    if (!session.scan()) return 1;
    if (!session.world_is_listed(world)) return session.refuse(no_world(world));
    // channel is an empty text when --channel was not given. The job's status becomes the status
    // of the command.
    return session.job("trigger_backup", Json::array({world, channel}));
}

int run_watch(Session& session, const std::string& world, const std::string& channel) {
    catch_interrupts();  // before any worker starts
    if (!session.scan()) return 1;
    if (!session.world_is_listed(world)) return session.refuse(no_world(world));
    // Switched on before Auto-Pilot is armed, so that a snapshot made soon afterwards is printed
    // as well.
    session.window().print_what_jobs_make();
    // These are the same three arguments that `call toggle_auto_pilot true ...` passes. When
    // arming fails, the command ends with 1 instead of waiting for an interrupt with nothing
    // armed.
    if (!session.call("toggle_auto_pilot", Json::array({true, world, channel}), false)) return 1;
    return session.auto_pilot_until_interrupted(world, channel);
}

// Restore and export: a snapshot that the catalogue lists, else the command says where to look.
int run_snapshot_job(Session& session, const std::string& operation, const std::string& snapshot) {
    // An unknown snapshot is refused before the scan, which would be wasted on it. Whether a scan
    // is needed at all is read from the bridge table for the operation given.
    if (!session.api().snapshot_folder(snapshot)) return session.refuse(no_snapshot(session, snapshot));
    if (reads_worlds(operation) && !session.scan()) return 1;
    return session.job(operation, Json::array({snapshot}));
}

// A restore goes into the world folder the snapshot was made from; when that folder is gone, only
// into a new world, and only when asked for.
int run_restore(Session& session, const std::string& snapshot, bool as_new_world, bool anyway) {
    // The steps narrow down to trigger_restore, which overwrites a world. The snapshot must be
    // listed, the worlds scanned, the snapshot must pass its check, and the folder it was made
    // from must still be there. Each step that fails ends the command with nothing restored.
    // --anyway and --as-new-world leave this path early, each into an operation of its own.
    if (!session.api().snapshot_folder(snapshot)) return session.refuse(no_snapshot(session, snapshot));
    if (!session.scan()) return 1;
    // The job checks the snapshot again under its locks; this says first what to type.
    if (!anyway) {
        // This only asks whether the check could be run; whether the snapshot is whole stands in
        // the result. The two failures end apart, and only a snapshot that failed its check is
        // answered with the --anyway command to type.
        if (!session.call("verify_snapshot", Json::array({snapshot}), false)) return 1;
        const Json check = session.last_value();
        if (check.at("whole") != true) {
            return session.refuse(snapshot + " failed its check: " + check.at("reason").get<std::string>() +
                                  "; nothing was restored. 'quarn restore --anyway \"" + snapshot +
                                  "\"' restores it all the same");
        }
    }
    // restore_anyway takes the choice of a new world as its second argument, so both options given
    // together end here. It has to be tested before as_new_world, or --anyway would be lost in
    // that case and the plain operation run instead.
    if (anyway) return session.job("restore_anyway", Json::array({snapshot, as_new_world}));
    // A new world overwrites nothing, so the folder the snapshot was made from is not looked for.
    if (as_new_world) return session.job("restore_as_new_world", Json::array({snapshot}));
    if (!session.call("find_restore_world", Json::array({snapshot}), false)) return 1;
    const Json found = session.last_value();
    // "gone" holds the path of the missing world folder as text. A null there, or no such key,
    // means that no folder is missing; value() with a null default covers both without throwing.
    if (found.value("gone", Json()).is_string()) {
        // Only the last part of the path is shown: /games/worlds/abc gives abc. The text is turned
        // into a path and back by the UTF-8 helpers, because on Windows a path built straight from
        // a narrow string is read in the native encoding and names with other letters would be
        // garbled.
        std::string folder = utf8_of(path_from_utf8(found.at("gone").get<std::string>()).filename());
        return session.refuse("the world this snapshot was made from (folder " + folder +
                              ") is gone, and no other world is overwritten; 'quarn restore --as-new-world \"" +
                              snapshot + "\"' restores it as a new world");
    }
    return session.job("trigger_restore", Json::array({snapshot}));
}

int run_rename(Session& session, const std::string& old_name, const std::string& new_name) {
    if (!session.api().snapshot_folder(old_name)) return session.refuse(no_snapshot(session, old_name));
    try {
        // NEW is only a request. The call returns the name that the folder really got, with its
        // timestamp, so "Before the dragon" may come back as "Before the
        // dragon_2024_01_05_134502". The text and the path are both built from the returned name,
        // which is the one a script has to use afterwards.
        std::string renamed = session.api().rename_snapshot_folder(old_name, new_name);
        std::string path = utf8_of(path_from_utf8(session.api().get_active_backup_dir()) / path_from_utf8(renamed));
        session.output().result(renamed + "\n", Json{{"name", renamed}, {"path", path}});
        return 0;
    } catch (const std::exception& refused) {
        // The reason in the exception is passed on as it stands, and the path is not printed, as
        // it is built only after a rename that worked.
        return session.refuse(std::string("not renamed: ") + refused.what());
    }
}

int run_delete(Session& session, const std::string& snapshot, bool for_good) {
    if (!session.api().snapshot_folder(snapshot)) return session.refuse(no_snapshot(session, snapshot));
    // for_good is handed to the operation, which knows whether there is a trash. Three ends are
    // possible: the call fails, it works but deletes nothing for want of a trash, or the snapshot
    // is gone from the list.
    if (!session.call("delete_snapshot", Json::array({snapshot, for_good}), false)) return 1;
    const Json deleted = session.last_value();
    if (deleted.at("deleted") != true) {
        return session.refuse("there is no trash here; 'quarn delete --for-good' deletes it for good");
    }
    // Chosen by the result and not by for_good. The option only permits deletion where there is no
    // trash, so a snapshot deleted with --for-good may still have been moved to the trash, and the
    // user has to be told which it was.
    std::string done = deleted.at("trash") == true ? "moved to the trash: " : "deleted for good: ";
    session.output().result(done + snapshot + "\n", deleted);
    return 0;
}

// Pins and unpins: a pinned snapshot is never removed to make room.
int run_pin(Session& session, const std::string& snapshot, bool pinned) {
    if (!session.api().snapshot_folder(snapshot)) return session.refuse(no_snapshot(session, snapshot));
    // One function serves both commands: pinned chooses the operation, the word printed and the
    // value in the JSON. That JSON is put together here from the name and the new state, not taken
    // from the operation's result.
    if (!session.call(pinned ? "pin_snapshot" : "unpin_snapshot", Json::array({snapshot}), false)) return 1;
    session.output().result(std::string(pinned ? "pinned: " : "unpinned: ") + snapshot + "\n",
                            Json{{"name", snapshot}, {"pinned", pinned}});
    return 0;
}

// The light check of one snapshot: "SNAPSHOT: whole" or what is wrong.
// Of several, each result names its snapshot.
int verify_lightly(Session& session, const std::string& snapshot, bool named) {
    if (!session.call("verify_snapshot", Json::array({snapshot}), false)) return 1;
    // Not const, unlike the other results here, because the name may be added to it below.
    Json check = session.last_value();
    bool whole = check.at("whole").get<bool>();
    std::string text = snapshot + ": " + (whole ? std::string("whole") : check.at("reason").get<std::string>()) + "\n";
    if (named) check["name"] = snapshot;
    session.output().result(text, check);
    // The same 1 is given for a call that failed and for a snapshot that is not whole. run_verify
    // counts on getting only 0 or 1 when it joins the results of several snapshots.
    return whole ? 0 : 1;
}

int run_verify(Session& session, const CommandLine& line) {
    const bool all = line.has("--all");
    // True in just the two wrong cases: --all with a name (true == true) and neither of them
    // (false == false). Past this test arguments[0] exists whenever all is false, which the lines
    // below rely on.
    if (all == !line.arguments.empty())
        return session.refuse(all ? "--all checks every snapshot: name none" : "name a snapshot, or give --all");
    if (!all && !session.api().snapshot_folder(line.arguments[0]))
        return session.refuse(no_snapshot(session, line.arguments[0]));
    // Null instead of a name asks for every snapshot, so a full check of all is a single job. The
    // light check below makes one call for each snapshot instead.
    if (line.has("--full")) return session.job("verify_fully", Json::array({all ? Json() : Json(line.arguments[0])}));
    if (!all) return verify_lightly(session, line.arguments[0], false);
    int status = 0;
    // Only the names in these records are used; the list itself is not printed, so the output
    // holds nothing but the results of the checks.
    if (!session.call("get_archives_data", Json::array(), false)) return 1;
    const Json listed = session.last_value();
    // The statuses are joined with |, so 0, 1, 0 gives 1, and a snapshot that fails does not keep
    // the later ones from being checked. With no snapshots nothing is printed and the status stays
    // 0.
    for (const Json& entry : listed) status |= verify_lightly(session, entry.at("name").get<std::string>(), true);
    return status;
}

// Entries are filled by position, so a new field has to go in at the same place in each. The two
// numbers are the least and the most arguments, counted after the options are taken out: backup's
// 1 and 1 hold with --channel ID as well. An option whose second text is empty is a flag;
// otherwise that text names the value it needs. Neighbouring literals join by themselves, but +
// needs a std::string on one side, hence std::string(EXIT_CODES).
std::vector<Command> command_table() {
    return {
        {"worlds",
         "Usage: quarn worlds\n"
         "  or:  quarn worlds folders\n"
         "  or:  quarn worlds add FOLDER\n"
         "  or:  quarn worlds remove FOLDER\n",
         "list the worlds found, or the world folders added",
         "Scans the game's world folders, and those added, and lists every world by its display\n"
         "name, the name that backup and watch take. When none is found, standard error says where\n"
         "it looked.\n"
         "\n"
         "Arguments:\n"
         "  folders  list the folders added to those searched, one a line\n"
         "  add      search FOLDER too: a folder of worlds (like the game's minecraftWorlds), or\n"
         "           one world (a folder with a levelname.txt); stored whole\n"
         "  remove   search FOLDER no more, as it was added\n"
         "\n"
         "Output:\n"
         "  one display name a line; with --json {\"result\":[NAME, ...]}; add and remove: the folder\n"
         "\n" +
             std::string(EXIT_CODES) +
             "\n"
             "Example:\n"
             "  quarn worlds add ~/Games/minecraftWorlds\n",
         0,
         2,
         {},
         false,
         "worlds [folders | add FOLDER | remove FOLDER]",
         [](Session& session, const CommandLine& line) { return run_worlds(session, line.arguments, line.command); }},
        {"snapshots",
         "Usage: quarn snapshots [--names]\n",
         "list the snapshot folders, newest first",
         "Lists the snapshot folders of the backup root, newest first, with their size, date, pins,\n"
         "\"before restore\" and the result of their last check.\n"
         "\n"
         "Arguments:\n"
         "  --names   the names alone, one a line\n"
         "\n"
         "Output:\n"
         "  On a terminal, a table NAME, SIZE, OWN, DATE under a heading, fitted to the window's\n"
         "  width (long names cut short with an ellipsis), each row ending in its marks (PINNED,\n"
         "  BEFORE RESTORE, FAILED CHECK: REASON), and what all take on disk below it.\n"
         "  Piped, one line per snapshot and nothing else, its fields apart by tabs:\n"
         "    NAME  SIZE in bytes  OWN bytes  DATE  MARKS  CHECK\n"
         "  MARKS: pinned, before-restore, both (apart by a comma), or -; CHECK: passed,\n"
         "  failed: REASON, or unchecked. With --json {\"result\":[{\"name\":..,\"size\":..,\"date\":..,\n"
         "  \"timestamp_raw\":..,\"pinned\":..,\"before_restore\":..,\"own_size\":..,\"check\":..,\n"
         "  \"checked_at\":..,\"size_bytes\":..,\"own_bytes\":..}, ...]}\n"
         "\n" +
             std::string(EXIT_CODES) +
             "\n"
             "Example:\n"
             "  quarn snapshots | awk -F '\\t' '$6 != \"passed\" { print $1 }'\n",
         0,
         0,
         {{"--names", ""}},
         false,
         "",
         [](Session& session, const CommandLine& line) { return run_snapshots(session, line.has("--names")); }},
        {"backup",
         "Usage: quarn backup WORLD [--channel ID]\n",
         "make a snapshot of a world; prints its folder name",
         "Copies the world into a new snapshot folder in the backup root, named after the world and\n"
         "the time, and waits for it. Then the oldest snapshots beyond the smart_storage setting are\n"
         "removed and, in a build with a gateway, the snapshot notice is sent.\n"
         "\n"
         "Arguments:\n"
         "  WORLD          the world's display name, as `quarn worlds` prints it\n"
         "  --channel ID   the channel of the snapshot notice when the channel_id setting is empty\n"
         "\n"
         "Output:\n"
         "  the new snapshot folder's name on standard output, status lines on standard error, and\n"
         "  below the success line what the job adds (a world that fails its check is said there);\n"
         "  with --json the status events, then {\"result\":{\"name\":..,\"path\":..,\"world\":..,\n"
         "  \"check\":{\"whole\":..,\"reason\":..},..}}\n"
         "\n" +
             std::string(EXIT_CODES) +
             "\n"
             "Example:\n"
             "  snapshot=$(quarn backup \"My World\") && quarn export \"$snapshot\"\n",
         1,
         1,
         {{"--channel", "ID"}},
         false,
         "",
         [](Session& session, const CommandLine& line) {
             // arguments[0] is read without a check because the entry asks for exactly one
             // argument, and the count is tested before the action is called.
             return run_backup(session, line.arguments[0], line.value("--channel"));
         }},
        {"export",
         "Usage: quarn export SNAPSHOT\n",
         "write a snapshot as a .mcworld file; prints the file",
         "Writes the snapshot folder as SNAPSHOT.mcworld in the backup root, the file the game\n"
         "imports. An earlier export of the same snapshot is replaced only once the new one is whole.\n"
         "\n"
         "Arguments:\n"
         "  SNAPSHOT   a snapshot folder's name, as `quarn snapshots` lists it\n"
         "\n"
         "Output:\n"
         "  the full path of the file written on standard output, status lines on standard error;\n"
         "  with --json the status events, then {\"result\":{\"name\":..,\"path\":..,\"snapshot\":..}}\n"
         "\n" +
             std::string(EXIT_CODES) +
             "\n"
             "Example:\n"
             "  cp \"$(quarn export \"My World_2024_01_05_134502\")\" /media/stick/\n",
         1,
         1,
         {},
         false,
         "",
         [](Session& session, const CommandLine& line) {
             // The operation is passed by its bridge name, which also decides through the bridge
             // table whether the worlds are scanned first.
             return run_snapshot_job(session, "export_mcworld", line.arguments[0]);
         }},
        {"restore",
         "Usage: quarn restore SNAPSHOT [--as-new-world] [--anyway]\n",
         "put a snapshot back over its world; prints what went where",
         "Puts the snapshot back in place of the world it was taken from. The game must be closed.\n"
         "The snapshot is copied aside first, so a failure leaves the live world as it was.\n"
         "A snapshot goes back into the world folder it was made from; when that folder is gone it\n"
         "overwrites no other world (not even one of the same name), and --as-new-world restores it\n"
         "as a new world beside the others. Every restore checks the snapshot first (as `quarn verify`\n"
         "does) and refuses one that fails, saying what is wrong, unless --anyway is given.\n"
         "\n"
         "Arguments:\n"
         "  SNAPSHOT         a snapshot folder's name, as `quarn snapshots` lists it\n"
         "  --as-new-world   restore it into a new world folder; no world is overwritten\n"
         "  --anyway         restore it even though it failed its check\n"
         "\n"
         "Output:\n"
         "  on standard output, one \"key: value\" a line:\n"
         "    restored: SNAPSHOT\n"
         "    world:    the world's display name\n"
         "    folder:   the world folder it was put into\n"
         "    replaced: what became of the world that was there: kept (as a snapshot of its own,\n"
         "              the newest of that world, which undoes this restore), or none (there was none)\n"
         "    kept as:  the snapshot that now holds the world that was there\n"
         "    recovered: (only after an interrupted restore) the snapshot that now holds the world\n"
         "               that restore had set aside\n"
         "  status lines on standard error; with --json the status events, then\n"
         "  {\"result\":{\"snapshot\":..,\"world\":..,\"folder\":..,\"replaced\":..,\"kept_as\":..}}\n"
         "\n" +
             std::string(EXIT_CODES) +
             "\n"
             "Example:\n"
             "  quarn restore \"My World_2024_01_05_134502\"\n",
         1,
         1,
         {{"--as-new-world", ""}, {"--anyway", ""}},
         false,
         "",
         [](Session& session, const CommandLine& line) {
             // Flags are asked for with has(): value() would give an empty text whether the flag
             // was there or not.
             return run_restore(session, line.arguments[0], line.has("--as-new-world"), line.has("--anyway"));
         }},
        {"rename",
         "Usage: quarn rename OLD NEW\n",
         "rename a snapshot folder, keeping its timestamp; prints the new name",
         "Renames a snapshot folder. NEW is reduced to letters, digits, blanks, '_' and '-', and the\n"
         "folder keeps its timestamp suffix, so it stays in its place in the list. An existing folder\n"
         "is never replaced.\n"
         "\n"
         "Arguments:\n"
         "  OLD   a snapshot folder's name, as `quarn snapshots` lists it\n"
         "  NEW   the new name, without the timestamp\n"
         "\n"
         "Output:\n"
         "  the new folder name on standard output; when refused, the reason on standard error;\n"
         "  with --json {\"result\":{\"name\":..,\"path\":..}} or {\"error\":REASON}\n"
         "\n" +
             std::string(EXIT_CODES) +
             "\n"
             "Example:\n"
             "  quarn rename \"My World_2024_01_05_134502\" \"Before the dragon\"\n",
         2,
         2,
         {},
         false,
         "",
         [](Session& session, const CommandLine& line) {
             // The entry asks for exactly two arguments, so a new name with blanks has to be
             // quoted in the shell; as three words it would be refused for its count.
             return run_rename(session, line.arguments[0], line.arguments[1]);
         }},
        {"delete",
         "Usage: quarn delete SNAPSHOT [--for-good]\n",
         "move a snapshot to the trash",
         "Moves a snapshot folder to the desktop's trash (the Recycle Bin on Windows), from where it can\n"
         "be brought back; its pin goes with it. Where the backup folder has no trash nothing is\n"
         "deleted unless --for-good is given.\n"
         "\n"
         "Arguments:\n"
         "  SNAPSHOT     a snapshot folder's name, as `quarn snapshots` lists it\n"
         "  --for-good   where there is no trash, delete it for good\n"
         "\n"
         "Output:\n"
         "  \"moved to the trash: SNAPSHOT\" or \"deleted for good: SNAPSHOT\"; with --json\n"
         "  {\"result\":{\"deleted\":true,\"trash\":true|false}}\n"
         "\n" +
             std::string(EXIT_CODES) +
             "\n"
             "Example:\n"
             "  quarn delete \"My World_2024_01_05_134502\"\n",
         1,
         1,
         {{"--for-good", ""}},
         false,
         "",
         [](Session& session, const CommandLine& line) {
             return run_delete(session, line.arguments[0], line.has("--for-good"));
         }},
        {"verify",
         "Usage: quarn verify [--full] SNAPSHOT\n"
         "  or:  quarn verify [--full] --all\n",
         "check that a snapshot is a world the game can load",
         "Checks, without opening the world's database, that the snapshot is whole: level.dat, the\n"
         "database's manifest with its checksums, and every table file that the manifest lists.\n"
         "With --full it reads every byte: each table block by block (its checksum, its compression,\n"
         "its entries), each record of the logs LevelDB reads (a last record cut short by a stop is\n"
         "the log's end, as LevelDB takes it, and only noted), and every file against the hash recorded\n"
         "when the snapshot was made, so a file changed through another snapshot that shares it is\n"
         "named in each. A file shared by several snapshots is read once; all processors are used.\n"
         "\n"
         "Arguments:\n"
         "  SNAPSHOT   a snapshot folder's name, as `quarn snapshots` lists it\n"
         "  --full     read every byte of every file\n"
         "  --all      every snapshot of the backup folder\n"
         "\n"
         "Output:\n"
         "  \"SNAPSHOT: whole\", or \"SNAPSHOT: \" and what is wrong, a line for each snapshot; with\n"
         "  --full each note below it (\"  note: ...\"); with --json {\"result\":{\"name\":..,\n"
         "  \"whole\":true|false,\"reason\":..}} for each snapshot, with --full also \"notes\":[..]\n"
         "\n"
         "Exit status:\n"
         "  0  every snapshot checked is whole\n"
         "  1  one is not (the reason is printed), or there is no such snapshot\n"
         "  2  a usage error\n"
         "\n"
         "Example:\n"
         "  quarn verify \"My World_2024_01_05_134502\" || echo \"do not restore it\"\n",
         0,
         1,
         {{"--full", ""}, {"--all", ""}},
         false,
         "",
         [](Session& session, const CommandLine& line) { return run_verify(session, line); }},
        {"pin",
         "Usage: quarn pin SNAPSHOT\n",
         "keep a snapshot forever: never removed to make room",
         "Pins a snapshot: retention (smart_storage) neither counts nor removes it, as the page's pin\n"
         "does. `quarn unpin` undoes it.\n"
         "\n"
         "Arguments:\n"
         "  SNAPSHOT   a snapshot folder's name, as `quarn snapshots` lists it\n"
         "\n"
         "Output:\n"
         "  \"pinned: SNAPSHOT\"; with --json {\"result\":{\"name\":..,\"pinned\":true}}\n"
         "\n" +
             std::string(EXIT_CODES) +
             "\n"
             "Example:\n"
             "  quarn pin \"My World_2024_01_05_134502\"\n",
         1,
         1,
         {},
         false,
         "",
         [](Session& session, const CommandLine& line) { return run_pin(session, line.arguments[0], true); }},
        {"unpin",
         "Usage: quarn unpin SNAPSHOT\n",
         "let a pinned snapshot count toward the limit again",
         "Unpins a snapshot: it counts toward smart_storage again, and retention may remove it.\n"
         "\n"
         "Arguments:\n"
         "  SNAPSHOT   a snapshot folder's name, as `quarn snapshots` lists it\n"
         "\n"
         "Output:\n"
         "  \"unpinned: SNAPSHOT\"; with --json {\"result\":{\"name\":..,\"pinned\":false}}\n"
         "\n" +
             std::string(EXIT_CODES) +
             "\n"
             "Example:\n"
             "  quarn unpin \"My World_2024_01_05_134502\"\n",
         1,
         1,
         {},
         false,
         "",
         [](Session& session, const CommandLine& line) { return run_pin(session, line.arguments[0], false); }},
        {"watch",
         "Usage: quarn watch WORLD [--channel ID]\n",
         "Auto-Pilot in the foreground until Ctrl-C",
         "Arms Auto-Pilot for the world and stays in the foreground: each time the game closes after a\n"
         "session (of 5 minutes or more unless ignore_launches is false), the world is backed up.\n"
         "Ctrl-C (or a request to end) disarms it and ends the command.\n"
         "\n"
         "Arguments:\n"
         "  WORLD          the world's display name, as `quarn worlds` prints it\n"
         "  --channel ID   the channel of the snapshot notices when the channel_id setting is empty\n"
         "\n"
         "Output:\n"
         "  each new snapshot folder's name on standard output as it is made, status lines on\n"
         "  standard error; with --json the events, each snapshot as a {\"result\":..} as for backup\n"
         "\n"
         "Exit status:\n"
         "  0  disarmed by Ctrl-C\n"
         "  1  no such world, or Auto-Pilot could not be armed\n"
         "  2  a usage error\n"
         "\n"
         "Example:\n"
         "  quarn watch \"My World\" >> made-snapshots.txt\n",
         1,
         1,
         {{"--channel", "ID"}},
         false,
         "",
         [](Session& session, const CommandLine& line) {
             return run_watch(session, line.arguments[0], line.value("--channel"));
         }},
        {"settings",
         "Usage: quarn settings\n"
         "  or:  quarn settings get KEY\n"
         "  or:  quarn settings set KEY VALUE [--force]\n",
         "show the settings, or get or set one",
         "Shows or changes the settings file that the desktop program uses too.\n"
         "\n"
         "Arguments:\n"
         "  KEY     one of the settings below\n"
         "  VALUE   a value of the setting's form:\n"
         "            channel_id              any text\n"
         "            auto_pilot              true or false\n"
         "            theme                   dark or light\n"
         "            ignore_launches         true or false\n"
         "            smart_storage           a whole number from 1 to 5: how many snapshots to keep\n"
         "            target_world            any text: a world's display name\n"
         "            custom_path             an existing folder for the snapshots; \"\" for the default\n"
         "            analytics_playtime_sec  a number of seconds, 0 or more\n"
         "            analytics_saves         a whole number, 0 or more\n"
         "            world_folders           a JSON list of existing folders searched for worlds\n"
         "                                    besides the game's own ('[\"/a\", \"/b\"]'), [] for none\n"
         "            start_at_log_on         true or false: whether the installed desktop program\n"
         "                                    starts, hidden, at log-on (false removes its entry)\n"
         "  --force  store VALUE, any JSON value ('\"text\"' for text), under any KEY, unchecked\n"
         "\n"
         "Output:\n"
         "  settings: the whole record as JSON; get and set: the setting's value (text as it is,\n"
         "  anything else as JSON); with --json {\"result\":..}\n"
         "\n"
         "Exit status:\n"
         "  0  success\n"
         "  1  the settings file could not be written (the reason is printed)\n"
         "  2  a usage error: an unknown key or a value of the wrong form, with the form expected;\n"
         "     the settings file is left as it was\n"
         "\n"
         "Example:\n"
         "  quarn settings set smart_storage 3\n",
         0,
         3,
         {{"--force", ""}},
         true,
         "settings [get KEY | set KEY VALUE]",
         [](Session& session, const CommandLine& line) {
             // The command's entry goes along, as run_settings makes its usage hints from it. The
             // limit of 3 counts `set KEY VALUE` without --force.
             return run_settings(session, line.arguments, line.has("--force"), line.command);
         }},
        {"call",
         "Usage: quarn call OPERATION [ARG ...]\n",
         "one bridge call as the page makes it",
         "Calls one operation of the bridge as the dashboard page does, prints its result, and waits for\n"
         "any job it started. Operations that work on the world table scan the worlds first, as the\n"
         "page does when it loads. `call toggle_auto_pilot true ...` stays armed, like watch, until\n"
         "Ctrl-C.\n"
         "\n"
         "Arguments:\n"
         "  OPERATION   one of the operations below\n"
         "  ARG         each argument as a JSON value: '\"text\"', true, 3, '{\"theme\":\"light\"}';\n"
         "              arguments that may be null can be left off at the end\n"
         "\n"
         "Operations:\n" +
             operation_list() +
             "\n"
             "Output:\n"
             "  the result as JSON (text as it is), status lines on standard error; with --json\n"
             "  every event, then {\"result\":..} or {\"error\":..}\n"
             "\n" +
             std::string(EXIT_CODES) +
             "\n"
             "Example:\n"
             "  quarn call rename_archive '\"My World_2024_01_05_134502\"' '\"Old base\"'\n",
         1,
         SIZE_MAX,
         {},
         true,
         "",
         [](Session& session, const CommandLine& line) {
             // SIZE_MAX as the upper limit leaves the count of arguments to the operation. With
             // free arguments a word that begins with "--" is not refused as an option; it reaches
             // run_call, which reads it as JSON.
             return run_call(session, line.arguments, usage_hint(line.command));
         }},
        {"version",
         "Usage: quarn version\n",
         "print the program's name and version, as --version",
         "Prints the program's name and version, as `quarn --version` does.\n"
         "\n"
         "Output:\n"
         "  \"quarn (PRODUCT) VERSION\"; with --json {\"result\":{\"name\":..,\"product\":..,\"version\":..}}\n"
         "\n"
         "Exit status:\n"
         "  0  success\n"
         "\n"
         "Example:\n"
         "  quarn version\n",
         0,
         0,
         {},
         false,
         "",
         {}},
        {"help",
         "Usage: quarn help [COMMAND]\n",
         "this help, or a command's own",
         "Explains quarn, or one command: its arguments, its output, its exit status and an example.\n"
         "`quarn COMMAND --help` says the same.\n"
         "\n"
         "Arguments:\n"
         "  COMMAND   one of the commands that `quarn help` lists\n"
         "\n"
         "Output:\n"
         "  the help text on standard output\n"
         "\n"
         "Exit status:\n"
         "  0  success\n"
         "  2  an unknown command\n"
         "\n"
         "Example:\n"
         "  quarn help backup\n",
         0,
         1,
         {},
         false,
         "",
         {}},
    };
}

}  // namespace

// A flag is stored with an empty text, so it is the key being there that counts, not its value.
bool CommandLine::has(const std::string& option) const { return values.contains(option); }

std::string CommandLine::value(const std::string& option) const {
    auto found = values.find(option);
    // An option left out and one given as "--channel=" both come back as an empty text; has()
    // tells them apart.
    return found == values.end() ? std::string() : found->second;
}

const std::vector<Command>& commands() {
    // Built at the first call and kept until the program ends; C++ runs this initialisation once
    // even when several threads arrive together. The vector does not change afterwards, so the
    // pointers that find_command() gives out stay valid.
    static const std::vector<Command> table = [] {
        std::vector<Command> listed = command_table();
        // The off-site commands go before the settings, among the commands of snapshots.
        auto settings =
            std::find_if(listed.begin(), listed.end(), [](const Command& c) { return c.name == "settings"; });
        std::vector<Command> offsite = offsite_commands();
        // insert() may move the whole vector, which makes the old iterator invalid, so settings is
        // taken anew from its result, the first element inserted. Adding the number inserted leads
        // back to "settings": it stands at index 11 in the table above, and with three commands
        // put in it is found at 11 + 3 = 14.
        settings =
            listed.insert(settings, offsite.begin(), offsite.end()) + static_cast<std::ptrdiff_t>(offsite.size());
        std::vector<Command> server = server_commands();
        // These go in after the off-site commands and directly before "settings". The iterator may
        // be invalid from here on and is not used again.
        listed.insert(settings, server.begin(), server.end());
        return listed;
    }();
    return table;
}

const Command* find_command(const std::string& name) {
    // Both calls give the same static vector, so the two iterators belong together. The name has
    // to match exactly, and the first entry with it is taken.
    auto found = std::find_if(commands().begin(), commands().end(),
                              [&](const Command& command) { return command.name == name; });
    // A null pointer is the answer for an unknown name, and the caller has to test for it; run_cli
    // then prints a usage error with a suggestion. Otherwise &* turns the iterator into a pointer
    // to the entry in the shared table, which the caller does not own.
    return found == commands().end() ? nullptr : &*found;
}

}  // namespace quarn
