/*
 * Holds the table of commands and builds the help texts from it. The same table steers the parser:
 * run_cli accepts only names that find_command finds, and run_command checks the argument counts
 * stored here. The table is built once, on first use, and not changed afterwards. While it is
 * built, the page for call asks the bridge for its operations, so that list follows the bridge
 * without being kept by hand. The general help, a command's page and the hint after a usage error
 * are then joined from the entries' texts, whose line ends and fixed prefix the code relies on.
 */
#include "cli/help.h"

#include <algorithm>
#include <cstdint>

#include "app/bridge.h"
#include "core/json.h"

namespace quarn {

namespace {

// Shared by the general help and the commands for which these meanings are exact. verify, watch,
// settings and help spell out their own, because status 1 means something narrower there or does
// not occur. The numbers must match what run_cli returns. Uses inside a sum wrap it in
// std::string, since two character pointers cannot be added.
constexpr const char* EXIT_CODES =
    "Exit status:\n"
    "  0  success\n"
    "  1  a failure: a call or a job that failed or refused, or a name that matches nothing\n"
    "  2  a usage error\n";

// Changes ASCII letters only, whatever the locale: world_name becomes WORLD_NAME with its
// underscore kept. The length stays the same, which operation_list relies on when it measures
// names before converting them.
std::string upper(std::string text) {
    // The sum is computed as int, hence the cast back. For 'w' it is 119 - 97 + 65 = 87, which is
    // 'W'.
    for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return text;
}

// Each operation with its arguments, and under it each argument's kind as the bridge checks it.
std::string operation_list() {
    // Must stay alive for the whole function: kinds, arguments and names below are references into
    // it.
    const Json table = bridge_operation_table();
    // Maps a kind's short key, such as text, to the words shown to the user. Each kind an
    // operation uses must have an entry, because at() throws for a missing one, and that would
    // stop the whole command table from being built, not just this list.
    const Json& kinds = table.at("kinds");
    std::string text;
    for (const Json& operation : table.at("operations")) {
        const Json& arguments = operation.at("arguments");
        const Json& names = operation.at("argument_names");
        text += "  " + operation.at("name").get<std::string>();
        // Starts again for each operation, so the kinds line up within one operation but not
        // across the list.
        std::size_t widest = 0;
        for (const Json& name : names) {
            text += " " + upper(name.get<std::string>());
            // Gathered while the heading line is written, because the rows below need the longest
            // name before the first of them can be padded.
            widest = std::max(widest, name.get<std::string>().size());
        }
        // The same flag makes run_call scan before the call, so the note and the behaviour come
        // from one source.
        if (operation.at("reads_worlds").get<bool>()) text += "   (scans the worlds first)";
        text += "\n";
        // Walks two parallel arrays, so there must be a name for each argument kind. An operation
        // without arguments gets its heading line alone.
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            std::string name = upper(names[i].get<std::string>());
            // Pads each name to the longest plus two blanks. With world_name (10) and channel (7),
            // the first gets 10 + 2 - 10 = 2 blanks and the second 10 + 2 - 7 = 5, so both kinds
            // start in the same column. The unsigned difference cannot go below 2, since no name
            // is longer than widest.
            text += "      " + name + std::string(widest + 2 - name.size(), ' ') +
                    kinds.at(arguments[i].get<std::string>()).get<std::string>() + "\n";
        }
    }
    return text;
}

// Each entry gives the name, synopsis, summary, details, and the least and greatest number of
// arguments. The counts leave out options that run_command removes first: backup has 1 and 1
// despite --channel, and settings has at most 3 for "set KEY VALUE" whether or not --force is
// there. call uses SIZE_MAX as no upper limit, leaving the exact number to the bridge. A new entry
// also needs a branch in run_command, or the command ends with status 2 and no message.
std::vector<CommandHelp> command_table() {
    // The order here is the order of the general help. A synopsis must begin with "Usage: quarn ",
    // which general_help cuts off by length, and must end with a line break, since command_help
    // and usage_hint append to it directly. A summary must have no line break, because it shares a
    // line with the command's form. Options and values named in the details are prose only: the
    // checks are made elsewhere, so a change there has to be repeated here by hand.
    return {
        {"worlds", "Usage: quarn worlds\n", "list the worlds found, one display name a line",
         "Scans the game's world folders and lists every world by its display name, the name that\n"
         "backup and watch take.\n"
         "\n"
         "Output:\n"
         "  one display name a line; with --json {\"result\":[NAME, ...]}\n"
         "\n" +
             std::string(EXIT_CODES) +
             "\n"
             "Example:\n"
             "  quarn worlds\n",
         0, 0},
        {"snapshots", "Usage: quarn snapshots\n", "list the snapshot folders, newest first",
         "Lists the snapshot folders of the backup root, newest first, with their size and date.\n"
         "\n"
         "Output:\n"
         "  a table NAME, SIZE, DATE. On a terminal it fits the window's width, long names cut\n"
         "  short with an ellipsis; piped or with --json every name is whole. With --json\n"
         "  {\"result\":[{\"name\":..,\"size\":..,\"date\":..,\"timestamp_raw\":..}, ...]}\n"
         "\n" +
             std::string(EXIT_CODES) +
             "\n"
             "Example:\n"
             "  quarn snapshots | less -S\n",
         0, 0},
        {"backup", "Usage: quarn backup WORLD [--channel ID]\n", "make a snapshot of a world; prints its folder name",
         "Copies the world into a new snapshot folder in the backup root, named after the world and\n"
         "the time, and waits for it. Then the oldest snapshots beyond the smart_storage setting are\n"
         "removed and, in a build with a gateway, the snapshot notice is sent.\n"
         "\n"
         "Arguments:\n"
         "  WORLD          the world's display name, as `quarn worlds` prints it\n"
         "  --channel ID   the channel of the snapshot notice when the channel_id setting is empty\n"
         "\n"
         "Output:\n"
         "  the new snapshot folder's name on standard output, status lines on standard error;\n"
         "  with --json the status events, then {\"result\":{\"name\":..,\"path\":..,\"world\":..}}\n"
         "\n" +
             std::string(EXIT_CODES) +
             "\n"
             "Example:\n"
             "  snapshot=$(quarn backup \"My World\") && quarn export \"$snapshot\"\n",
         1, 1},
        {"export", "Usage: quarn export SNAPSHOT\n", "write a snapshot as a .mcworld file; prints the file",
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
         1, 1},
        {"restore", "Usage: quarn restore SNAPSHOT\n", "put a snapshot back over its world; prints what went where",
         "Puts the snapshot back in place of the world it was taken from. The game must be closed.\n"
         "The snapshot is copied aside first, so a failure leaves the live world as it was.\n"
         "\n"
         "Arguments:\n"
         "  SNAPSHOT   a snapshot folder's name, as `quarn snapshots` lists it\n"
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
         1, 1},
        {"rename", "Usage: quarn rename OLD NEW\n",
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
         2, 2},
        {"delete", "Usage: quarn delete SNAPSHOT [--for-good]\n", "move a snapshot to the trash",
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
         1, 1},
        {"verify", "Usage: quarn verify SNAPSHOT\n", "check that a snapshot is a world the game can load",
         "Checks, without opening the world's database, that the snapshot is whole: level.dat, the\n"
         "database's manifest with its checksums, and every table file that the manifest lists.\n"
         "\n"
         "Arguments:\n"
         "  SNAPSHOT   a snapshot folder's name, as `quarn snapshots` lists it\n"
         "\n"
         "Output:\n"
         "  \"SNAPSHOT: whole\", or \"SNAPSHOT: \" and what is wrong; with --json\n"
         "  {\"result\":{\"whole\":true|false,\"reason\":..}}\n"
         "\n"
         "Exit status:\n"
         "  0  the snapshot is whole\n"
         "  1  it is not (the reason is printed), or there is no such snapshot\n"
         "  2  a usage error\n"
         "\n"
         "Example:\n"
         "  quarn verify \"My World_2024_01_05_134502\" || echo \"do not restore it\"\n",
         1, 1},
        {"watch", "Usage: quarn watch WORLD [--channel ID]\n", "Auto-Pilot in the foreground until Ctrl-C",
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
         1, 1},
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
         0, 3},
        {"call", "Usage: quarn call OPERATION [ARG ...]\n", "one bridge call as the page makes it",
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
         1, SIZE_MAX},
        {"help", "Usage: quarn help [COMMAND]\n", "this help, or a command's own",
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
         0, 1},
    };
}

}  // namespace

// Callers may keep references and pointers to the entries, as find_command and run_cli do, because
// the table lives until the program ends and is never resized.
const std::vector<CommandHelp>& commands() {
    // Built at the first call, not at program start, so the bridge table is asked for only once a
    // command or a help text is needed. The language makes this first build happen once even if
    // several threads arrive together.
    static const std::vector<CommandHelp> table = command_table();
    return table;
}

// Gives a null pointer for an unknown name, which the caller must test before use. The match is
// exact, including case: "backup" is found, while "Backup" and "back" are not.
const CommandHelp* find_command(const std::string& name) {
    auto found = std::find_if(commands().begin(), commands().end(),
                              [&](const CommandHelp& command) { return command.name == name; });
    // The end position is tested before it is dereferenced; &* turns the iterator into a plain
    // pointer into the table.
    return found == commands().end() ? nullptr : &*found;
}

std::string general_help() {
    std::string list;
    // The prefix cut off below is 13 characters long. For "Usage: quarn worlds" the line break is
    // at 19, so 19 - 13 = 6 characters remain: "worlds".
    for (const CommandHelp& command : commands()) {
        // The synopsis' first line without "Usage: quarn ", padded to one column.
        std::string form = command.synopsis.substr(13, command.synopsis.find('\n') - 13);
        // The first line of this synopsis is only "settings", with get and set on lines of their
        // own, so a form that shows all three on one line is put in its place.
        if (command.name == "settings") form = "settings [get KEY | set KEY VALUE]";
        // "backup WORLD [--channel ID]" has 27 characters and gets 9 blanks, so its summary starts
        // at the common column. The size test keeps the unsigned subtraction from wrapping for a
        // form of 36 or more, which gets a single blank and pushes its own summary to the right.
        list += "  " + form + std::string(form.size() < 36 ? 36 - form.size() : 1, ' ') + command.summary + "\n";
    }
    // The options and event shapes described here are fixed text, so they need changing together
    // with the word loop in run_cli and with the output code. Only the command list and the exit
    // codes are filled in.
    return "Usage: quarn [--json] COMMAND [ARGUMENT ...]\n"
           "  or:  quarn help [COMMAND]\n"
           "\n"
           "Backs up, restores and exports Minecraft Bedrock worlds from the command line, with the\n"
           "settings and the snapshots of the desktop program QUARN Backup Tavorin.\n"
           "\n"
           "Commands:\n" +
           list +
           "\n"
           "Options:\n"
           "  --json      print every event as one JSON object a line on standard output\n"
           "  -h, --help  this help, or after a command that command's own\n"
           "  --version   print the program's name and version\n"
           "\n"
           "Output:\n"
           "  Results go to standard output, one a line, for scripts to read; status lines and\n"
           "  errors go to standard error. With --json every event is one JSON object a line on\n"
           "  standard output: {\"status\":..,\"color\":..}, {\"page\":..}, {\"result\":..}, {\"error\":..}.\n"
           "\n" +
           std::string(EXIT_CODES) +
           "\n"
           "Environment:\n"
           "  NO_COLOR    when set and not empty, no colour even on a terminal\n"
           "  LOCALAPPDATA, XDG_CONFIG_HOME, HOME\n"
           "              where the settings file, the worlds and the snapshots are found\n"
           "\n"
           "`quarn help COMMAND` explains a command's arguments, output and exit status, with an example.\n";
}

// The synopsis already ends its last line, so the added line break leaves one blank line before
// the details.
std::string command_help(const CommandHelp& command) { return command.synopsis + "\n" + command.details; }

// Follows the reason of a usage error, and so stays short: it names the right form and points to
// the full page. For rename it reads "Usage: quarn rename OLD NEW", then "Try 'quarn help rename'
// for more." on the next line. Errors without a known command use general_help instead, as there
// is no entry to take a synopsis from.
std::string usage_hint(const CommandHelp& command) {
    return command.synopsis + "Try 'quarn help " + command.name + "' for more.\n";
}

}  // namespace quarn
