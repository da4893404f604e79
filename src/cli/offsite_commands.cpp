/*
 * Defines the commands for off-site copies as a table whose handlers turn arguments into bridge
 * calls or jobs. The remote handler picks its form by the first word; each form makes one call
 * through the session and hands the output both a text for people and a JSON value for scripts.
 * Push and pull run as jobs instead, and what the job returns is the exit status. Arguments that
 * fit no form of remote leave as a UsageError, while a call that fails gives status 1.
 */
#include "cli/offsite_commands.h"

#include <cstdio>

#include "cli/help.h"
#include "cli/session.h"
#include "offsite/offsite_target.h"

namespace quarn {

namespace {

std::string megabytes(const Json& bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", bytes.get<double>() / 1048576.0);
    return text;
}

// "waits: NAME (tried 2 times: REASON)"
std::string waiting_line(const Json& entry) {
    std::string line = "  waits: " + entry.at("snapshot").get<std::string>();
    int tries = entry.at("tries").get<int>();
    // An entry not yet tried has no failure to tell, so `due` and `why` are read only after a
    // first try. One try that is due again gives "(tried 1 time, due now: REASON)".
    if (tries > 0) {
        line += " (tried " + std::to_string(tries) + (tries == 1 ? " time" : " times") +
                (entry.at("due").get<bool>() ? ", due now" : ", tried again later") + ": " +
                entry.at("why").get<std::string>() + ")";
    }
    return line + "\n";
}

// Builds a line for each target, with its waiting snapshots indented below. The text is printed
// only once it is whole, so a missing key, on which at() throws, leaves no half list behind.
int run_remote_list(Session& session) {
    if (!session.call("get_offsite_state", Json::array(), false)) return 1;
    const Json state = session.last_value();
    std::string text;
    for (const Json& target : state.at("targets")) {
        text += target.at("target").get<std::string>() + "  " + target.at("state").get<std::string>() + ", keeps " +
                std::to_string(target.at("keep").get<int>()) + " per world, " +
                std::to_string(target.at("copied").get<std::size_t>()) + " copied";
        // Any value but a string, such as null, leaves this part out; get<std::string>() would
        // throw on it.
        if (target.at("last_copy").is_string()) text += ", last " + target.at("last_copy").get<std::string>();
        text += "\n";
        for (const Json& entry : target.at("waiting")) text += waiting_line(entry);
    }
    // Replaces the text alone: with --json the state itself is printed, with its empty list of
    // targets.
    if (text.empty()) text = "no off-site target; 'quarn remote add TARGET' adds one\n";
    session.output().result(text, state);
    return 0;
}

// Keeps the order in which the call returns the copies. Any `checked` value other than "hash" is
// shown as checked by size only.
int run_remote_snapshots(Session& session, const std::string& target) {
    if (!session.call("get_remote_snapshots", Json::array({target}), false)) return 1;
    const Json copies = session.last_value();
    std::string text;
    for (const Json& copy : copies) {
        text +=
            copy.at("name").get<std::string>() + "  " + megabytes(copy.at("bytes")) + "  checked by " +
            (copy.at("checked") == "hash" ? std::string("hash") : std::string("size only (the remote keeps no hash)")) +
            "\n";
    }
    session.output().result(text, copies);
    return 0;
}

// Matches the action and the number of arguments together, so `remote add` without a target or
// `remote list x` fits no form and falls through to the UsageError at the end. args[0] is read
// unchecked, which relies on the least argument count of 1 in the command's table entry.
int run_remote(Session& session, const CommandLine& line) {
    const auto& args = line.arguments;
    const std::string& action = args[0];
    const std::string hint = usage_hint(line.command);
    if (action == "list" && args.size() == 1) return run_remote_list(session);
    if (action == "add" && args.size() == 2) {
        int keep = DEFAULT_OFFSITE_KEEP;
        if (line.has("--keep")) {
            try {
                std::size_t used = 0;
                // stoi stops at the first character that is no digit, so "10x" gives 10 with used
                // at 2 against a size of 3 and is refused. "0" fails the lower bound, and text
                // without a number or beyond int makes stoi itself throw. All of these reach the
                // one handler below and get the same message.
                keep = std::stoi(line.value("--keep"), &used);
                if (used != line.value("--keep").size() || keep < 1) throw std::invalid_argument("keep");
            } catch (const std::exception&) {
                throw UsageError{"--keep takes a whole number, 1 or more, not " + line.value("--keep"), hint};
            }
        }
        if (!session.call("add_offsite_target", Json::array({args[1], keep}), false)) return 1;
        // The message is made from the answer and not from the arguments, so it shows the target
        // and the number as the call reported them.
        const Json added = session.last_value();
        session.output().result("added " + added.at("target").get<std::string>() + ", keeping " +
                                    std::to_string(added.at("keep").get<int>()) +
                                    " snapshots of each world; 'quarn push' sends them\n",
                                added);
        return 0;
    }
    if (action == "remove" && args.size() == 2) {
        if (!session.call("remove_offsite_target", Json::array({args[1]}), false)) return 1;
        session.output().result("removed " + args[1] + "; its copies stay where they are\n", Json(args[1]));
        return 0;
    }
    if (action == "snapshots" && args.size() == 2) return run_remote_snapshots(session, args[1]);
    throw UsageError{"expected: remote add TARGET, remote list, remote remove TARGET or remote snapshots TARGET", hint};
}

}  // namespace

std::vector<Command> offsite_commands() {
    // Entries are filled by position: after the details come the least and the most arguments, the
    // options with their value names, a flag, the form for the command list and the handler.
    // `remote` brings its own list form, as its first synopsis line would show only `add`; push
    // and pull leave it empty, so general_help() cuts theirs from the synopsis.
    return {
        {"remote",
         "Usage: quarn remote add TARGET [--keep N]\n"
         "  or:  quarn remote list\n"
         "  or:  quarn remote remove TARGET\n"
         "  or:  quarn remote snapshots TARGET\n",
         "the off-site targets: add, list, remove, and what one holds",
         "Off-site targets keep a copy of every snapshot away from this disk. A target is a remote of\n"
         "your own rclone configuration (made with 'rclone config'), or a folder such as a mounted\n"
         "share or a USB drive. Each new snapshot is queued for every target and sent; what cannot be\n"
         "sent waits and is tried again. Each copy there is a plain world folder named as its snapshot.\n"
         "\n"
         "Arguments:\n"
         "  TARGET     rclone:NAME:path (a remote and a path on it), or a folder's absolute path\n"
         "  --keep N   how many snapshots of each world the target keeps (5 unless given); the\n"
         "             newest of each world and the copies of pinned snapshots are always kept\n"
         "\n"
         "Output:\n"
         "  list: each target, its state, how many copies it has, its last one and what waits, with\n"
         "  why; snapshots: each whole copy on the target, newest first, with its size and whether it\n"
         "  was checked by hash or, where the remote keeps none, by size only; with --json {\"result\":..}\n"
         "\n"
         "Exit status:\n"
         "  0  success\n"
         "  1  no such target, or the target could not be read (the reason is printed)\n"
         "  2  a usage error\n"
         "\n"
         "Example:\n"
         "  quarn remote add rclone:mydrive:Minecraft --keep 10\n",
         1,
         2,
         {{"--keep", "N"}},
         false,
         "remote add|list|remove|snapshots",
         run_remote},
        {"push",
         "Usage: quarn push [SNAPSHOT]\n",
         "send what waits to the off-site targets",
         "Sends every snapshot that waits for an off-site target, or only SNAPSHOT (queued for every\n"
         "target first), sharing what is unchanged with the previous copy of that world there. Each\n"
         "copy is checked against the snapshot, and only then completed; each target's retention\n"
         "follows.\n"
         "\n"
         "Arguments:\n"
         "  SNAPSHOT   a snapshot folder's name, as `quarn snapshots` lists it\n"
         "\n"
         "Output:\n"
         "  status lines on standard error; with --json the events\n"
         "\n"
         "Exit status:\n"
         "  0  everything that waited was sent\n"
         "  1  something could not be sent (rclone missing, a login refused, a remote full or not\n"
         "     found, a target not there): it stays queued, and the reason is printed\n"
         "  2  a usage error\n"
         "\n"
         "Example:\n"
         "  quarn push \"My World_2024_01_05_134502\"\n",
         0,
         1,
         {},
         false,
         "",
         [](Session& session, const CommandLine& line) {
             // Null stands for no particular snapshot. The array has one element either way, so
             // the job gets the same number of arguments with or without a name.
             Json snapshot = line.arguments.empty() ? Json(nullptr) : Json(line.arguments[0]);
             return session.job("push_offsite", Json::array({snapshot}));
         }},
        {"pull",
         "Usage: quarn pull TARGET SNAPSHOT\n",
         "fetch a snapshot from an off-site target",
         "Fetches a whole copy from an off-site target into the backup folder, checks it with the\n"
         "world check, and lists it as a snapshot, which `quarn restore` then restores as any other.\n"
         "On a new machine: add the same remote, list it with `quarn remote snapshots`, pull one.\n"
         "\n"
         "Arguments:\n"
         "  TARGET     a target as `quarn remote list` names it\n"
         "  SNAPSHOT   a copy's name, as `quarn remote snapshots TARGET` lists it\n"
         "\n"
         "Output:\n"
         "  status lines on standard error; with --json the events\n"
         "\n"
         "Exit status:\n"
         "  0  the snapshot is in the backup folder\n"
         "  1  it is not (the reason is printed)\n"
         "  2  a usage error\n"
         "\n"
         "Example:\n"
         "  quarn pull rclone:mydrive:Minecraft \"My World_2024_01_05_134502\"\n",
         2,
         2,
         {},
         false,
         "",
         [](Session& session, const CommandLine& line) {
             // Both arguments are read unchecked because the entry above sets the least and the
             // most count to 2; a lower least count would need a check here.
             return session.job("pull_snapshot", Json::array({line.arguments[0], line.arguments[1]}));
         }},
    };
}

}  // namespace quarn
