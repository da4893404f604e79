/*
 * Turns the table of commands and the bridge's table of operations into help texts, as strings
 * that the caller prints. The general help and a command's own help read the same Command entries,
 * so a command added to the table shows up in both without a change here. They rely on the shape
 * of a synopsis: it begins with "Usage: quarn " and ends in a line break. The operation list is
 * built apart from them, from JSON.
 */
#include "cli/help.h"

#include <algorithm>

#include "app/bridge.h"
#include "cli/commands.h"
#include "core/json.h"

namespace quarn {

namespace {

// Changes the letters a to z alone, whatever the locale, so UTF-8 names stay whole and keep their
// length, which the padding in operation_list() counts on.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return text;
}

}  // namespace

std::string operation_list() {
    const Json table = bridge_operation_table();
    const Json& kinds = table.at("kinds");
    std::string text;
    for (const Json& operation : table.at("operations")) {
        const Json& arguments = operation.at("arguments");
        const Json& names = operation.at("argument_names");
        text += "  " + operation.at("name").get<std::string>();
        std::size_t widest = 0;
        for (const Json& name : names) {
            // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on " " + a temporary.
            text += ' ';
            text += upper(name.get<std::string>());
            widest = std::max(widest, name.get<std::string>().size());
        }
        if (operation.at("reads_worlds").get<bool>()) text += "   (scans the worlds first)";
        text += "\n";
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            std::string name = upper(names[i].get<std::string>());
            // Pads to two columns past the operation's longest name: with `id` and `world`, widest
            // is 5, so ID gets 5 spaces and WORLD 2. The count cannot drop below 2, as widest was
            // taken over these same names.
            text += "      " + name + std::string(widest + 2 - name.size(), ' ') +
                    kinds.at(arguments[i].get<std::string>()).get<std::string>() + "\n";
        }
    }
    return text;
}

std::string general_help() {
    std::string list;
    for (const Command& command : commands()) {
        // The synopsis' first line without "Usage: quarn ", padded to one column.
        std::string form = command.listed_form.empty() ? command.synopsis.substr(13, command.synopsis.find('\n') - 13)
                                                       : command.listed_form;
        // `push [SNAPSHOT]` has 15 characters and gets 21 spaces; a form of 36 or more gets a
        // single space, and its summary starts further right.
        list += "  " + form + std::string(form.size() < 36 ? 36 - form.size() : 1, ' ') + command.summary + "\n";
    }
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
           "  standard output: {\"status\":..,\"color\":..}, {\"detail\":..}, {\"page\":..}, {\"result\":..},\n"
           "  {\"error\":..}.\n"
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

std::string command_help(const Command& command) { return command.synopsis + "\n" + command.details; }

// The synopsis has to end in a line break, or the hint would run on in its last line.
std::string usage_hint(const Command& command) {
    return command.synopsis + "Try 'quarn help " + command.name + "' for more.\n";
}

}  // namespace quarn
