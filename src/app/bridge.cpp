/*
 * Turns a call that arrives as a name and a JSON argument list into a call of an Api method, and
 * its outcome into a BridgeResult. One static table holds each operation's name, its parameters
 * and a small function that unpacks them. call_bridge_operation looks the name up, checks the list
 * against the parameters and only then runs that function, which therefore indexes its arguments
 * without checks of its own. The same table feeds the list of names and the JSON description, so
 * neither can drift from what can be called.
 */
#include "app/bridge.h"

#include <functional>
#include <stdexcept>

#include "app/api.h"

namespace quarn {

namespace {

// Each kind has a key, a phrase for messages and a check, in the three switches below; a new one
// needs a case in each and a place in EVERY_KIND.
enum class Kind { text, optional_text, boolean, integer, object, optional_boolean, optional_integer };
// Kept by hand: a kind left out here would be missing from "kinds" in bridge_operation_table,
// though operations could still name its key.
constexpr Kind EVERY_KIND[] = {Kind::text,   Kind::optional_text,    Kind::boolean,         Kind::integer,
                               Kind::object, Kind::optional_boolean, Kind::optional_integer};

// The kind as the table of operations names it.
const char* kind_key(Kind kind) {
    switch (kind) {
        case Kind::text: return "text";
        case Kind::optional_text: return "optional_text";
        case Kind::boolean: return "boolean";
        case Kind::integer: return "integer";
        case Kind::object: return "object";
        case Kind::optional_boolean: return "optional_boolean";
        case Kind::optional_integer: return "optional_integer";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new kind lacks its case.
    return "value";
}

// Worded to end the sentence "argument 1 of 'verify_snapshot' must be ...", so each phrase carries
// its own article.
const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::text: return "a string";
        case Kind::optional_text: return "a string or null";
        case Kind::boolean: return "true or false";
        case Kind::integer: return "a whole number";
        case Kind::object: return "an object";
        case Kind::optional_boolean: return "true, false or null";
        case Kind::optional_integer: return "a whole number or null";
    }
    return "a value";
}

// The optional kinds accept null besides their own type; the plain ones refuse it. Nothing is
// converted: the string "5" is no integer and 1 is no boolean.
bool has_kind(const Json& value, Kind kind) {
    switch (kind) {
        case Kind::text: return value.is_string();
        case Kind::optional_text: return value.is_string() || value.is_null();
        case Kind::boolean: return value.is_boolean();
        // Goes by how the number is stored and not by its value: 3 passes, 3.0 is held as a
        // floating-point number and does not.
        case Kind::integer: return value.is_number_integer();
        case Kind::object: return value.is_object();
        case Kind::optional_boolean: return value.is_boolean() || value.is_null();
        case Kind::optional_integer: return value.is_number_integer() || value.is_null();
    }
    return false;
}

// Null becomes an empty string, so an operation that must tell the two apart tests is_string
// itself or passes the Json on untouched.
std::string text(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

// Arguments are matched by position; the name serves only the description in
// bridge_operation_table.
struct Parameter {
    const char* name;
    Kind kind;
};

// Whether the operation works on the world table that the last scan published: a caller that has
// not scanned yet (the page scans at load) scans first.
enum class Worlds { unused, read };

// The order of `parameters` is the order in which `run` reads a[0], a[1] and so on, so the two
// must be changed together.
struct Operation {
    std::string name;
    std::vector<Parameter> parameters;
    std::function<Json(Api&, const Json&)> run;  // gets the checked argument array
    Worlds worlds = Worlds::unused;
};

// The result of operations that have none to give. Being a Json already, it can also stand beside
// Json(*folder) in a conditional expression.
Json nothing() { return nullptr; }

const std::vector<Operation>& operations() {
    // Built at the first call, by one thread even when several arrive at once, and never changed
    // afterwards; pointers to its entries stay valid while the program runs.
    static const std::vector<Operation> table = {
        {"minimize_window",
         {},
         [](Api& api, const Json&) {
             api.minimize_window();
             return nothing();
         }},
        {"close_window",
         {},
         [](Api& api, const Json&) {
             api.close_window();
             return nothing();
         }},
        {"get_active_backup_dir", {}, [](Api& api, const Json&) { return Json(api.get_active_backup_dir()); }},
        {"open_backup_directory",
         {},
         [](Api& api, const Json&) {
             // The bool is dropped on purpose of the reply: a failure has already been told in a
             // status line, and the page gets null either way.
             api.open_backup_directory();
             return nothing();
         }},
        {"select_custom_path",
         {},
         [](Api& api, const Json&) {
             auto folder = api.select_custom_path();
             // No folder reaches the page as null, which it can tell from any path.
             return folder ? Json(*folder) : nothing();
         }},
        {"push_status",
         {{"message", Kind::text}, {"color_var", Kind::text}},
         [](Api& api, const Json& a) {
             api.push_status(text(a[0]), text(a[1]));
             return nothing();
         }},
        {"load_config", {}, [](Api& api, const Json&) { return api.load_config(); }},
        {"save_raw_config",
         {{"config_dict", Kind::object}},
         [](Api& api, const Json& a) {
             api.save_raw_config(a[0]);
             return nothing();
         }},
        // A null leaves that setting as the file has it: the page sends only what the user changed.
        {"save_config",
         {{"channel_id", Kind::optional_text},
          {"auto_pilot", Kind::optional_boolean},
          {"theme", Kind::optional_text},
          {"ignore_launches", Kind::optional_boolean},
          {"smart_storage", Kind::optional_integer},
          {"target_world", Kind::optional_text}},
         [](Api& api, const Json& a) {
             // Handed on as Json and not through text(), because null here means "leave as it is"
             // and an empty string is a value to be written.
             api.save_config(a[0], a[1], a[2], a[3], a[4], a[5]);
             return nothing();
         }},
        {"scan_worlds", {}, [](Api& api, const Json&) { return Json(api.scan_worlds()); }},
        {"get_archives_data", {}, [](Api& api, const Json&) { return api.get_archives_data(); }},
        {"rename_archive",
         {{"old_name", Kind::text}, {"new_name", Kind::text}},
         [](Api& api, const Json& a) { return Json(api.rename_archive(text(a[0]), text(a[1]))); }},
        {"export_mcworld",
         {{"folder_name", Kind::text}},
         [](Api& api, const Json& a) {
             api.export_mcworld(text(a[0]));
             return nothing();
         }},
        {"trigger_backup",
         {{"world_name", Kind::optional_text}, {"channel_id", Kind::optional_text}},
         [](Api& api, const Json& a) {
             // Both may be null, and then arrive as empty strings.
             api.trigger_backup(text(a[0]), text(a[1]));
             return nothing();
         },
         Worlds::read},
        {"trigger_restore",
         {{"folder_name", Kind::text}},
         [](Api& api, const Json& a) {
             api.trigger_restore(text(a[0]));
             return nothing();
         },
         Worlds::read},
        {"toggle_auto_pilot",
         {{"state", Kind::boolean}, {"world_name", Kind::optional_text}, {"channel_id", Kind::optional_text}},
         [](Api& api, const Json& a) {
             api.toggle_auto_pilot(a[0].get<bool>(), text(a[1]), text(a[2]));
             return nothing();
         },
         Worlds::read},
        // Added after the page's own operations: what this build is, whether a snapshot is a
        // world the game can load, and what all snapshots take on disk together.
        {"get_program_info", {}, [](Api& api, const Json&) { return api.get_program_info(); }},
        {"verify_snapshot",
         {{"folder_name", Kind::text}},
         [](Api& api, const Json& a) { return api.verify_snapshot(text(a[0])); }},
        // The full check of one snapshot, or of all of them for null: a job.
        {"verify_fully",
         {{"folder_name", Kind::optional_text}},
         [](Api& api, const Json& a) {
             // Null has to stay apart from a name: through text() it would become an empty folder
             // name instead of the request for every snapshot.
             api.verify_fully(a[0].is_string() ? std::optional<std::string>(text(a[0])) : std::nullopt);
             return nothing();
         }},
        // Pins, a restore that finds its world or makes a new one, deleting and showing a snapshot.
        {"pin_snapshot",
         {{"folder_name", Kind::text}},
         [](Api& api, const Json& a) {
             api.pin_snapshot(text(a[0]));
             return nothing();
         }},
        {"unpin_snapshot",
         {{"folder_name", Kind::text}},
         [](Api& api, const Json& a) {
             api.unpin_snapshot(text(a[0]));
             return nothing();
         }},
        {"find_restore_world",
         {{"folder_name", Kind::text}},
         [](Api& api, const Json& a) { return api.find_restore_world(text(a[0])); },
         Worlds::read},
        {"restore_as_new_world",
         {{"folder_name", Kind::text}},
         [](Api& api, const Json& a) {
             api.restore_as_new_world(text(a[0]));
             return nothing();
         },
         Worlds::read},
        // A snapshot that failed its check, restored once the user has seen why.
        {"restore_anyway",
         {{"folder_name", Kind::text}, {"as_new_world", Kind::boolean}},
         [](Api& api, const Json& a) {
             api.restore_anyway(text(a[0]), a[1].get<bool>());
             return nothing();
         },
         Worlds::read},
        {"delete_snapshot",
         {{"folder_name", Kind::text}, {"for_good", Kind::boolean}},
         [](Api& api, const Json& a) { return api.delete_snapshot(text(a[0]), a[1].get<bool>()); }},
        {"open_snapshot_folder",
         {{"folder_name", Kind::text}},
         [](Api& api, const Json& a) {
             api.open_snapshot_folder(text(a[0]));
             return nothing();
         }},
        // Where worlds were looked for and which folder each is; the backup folder back to its default.
        {"get_world_details", {}, [](Api& api, const Json&) { return api.get_world_details(); }, Worlds::read},
        {"reset_backup_dir", {}, [](Api& api, const Json&) { return Json(api.reset_backup_dir()); }},
        {"get_disk_use", {}, [](Api& api, const Json&) { return api.get_disk_use(); }},
        // Settings written one by one, and the retention rule in force with its line.
        {"set_settings",
         {{"changes", Kind::object}},
         [](Api& api, const Json& a) {
             // A refused setting throws, and the refusal's text comes back to the page as the
             // failed result's message.
             api.set_settings(a[0]);
             return nothing();
         }},
        {"get_retention", {}, [](Api& api, const Json&) { return api.get_retention(); }},
        // Off-site copies: the targets and what waits, adding and removing one, sending, what a
        // target holds, and fetching a copy back as a snapshot.
        {"get_offsite_state", {}, [](Api& api, const Json&) { return api.get_offsite_state(); }},
        {"add_offsite_target",
         {{"target", Kind::text}, {"keep", Kind::integer}},
         [](Api& api, const Json& a) { return api.add_offsite_target(text(a[0]), a[1].get<int>()); }},
        {"remove_offsite_target",
         {{"target", Kind::text}},
         [](Api& api, const Json& a) {
             api.remove_offsite_target(text(a[0]));
             return nothing();
         }},
        {"push_offsite",
         {{"folder_name", Kind::optional_text}},
         [](Api& api, const Json& a) {
             // Null sends everything that waits; a name queues that snapshot first and sends only
             // it.
             api.push_offsite(a[0].is_string() ? std::optional<std::string>(text(a[0])) : std::nullopt);
             return nothing();
         }},
        {"get_remote_snapshots",
         {{"target", Kind::text}},
         [](Api& api, const Json& a) { return api.get_remote_snapshots(text(a[0])); }},
        {"pull_snapshot",
         {{"target", Kind::text}, {"folder_name", Kind::text}},
         [](Api& api, const Json& a) {
             api.pull_snapshot(text(a[0]), text(a[1]));
             return nothing();
         }},
        // The name a rename will give, shown while it is typed.
        {"preview_rename",
         {{"old_name", Kind::text}, {"new_name", Kind::text}},
         [](Api& api, const Json& a) { return api.preview_rename(text(a[0]), text(a[1])); }},
        // World folders of the user's own, searched besides the game's.
        {"pick_world_folder",
         {},
         [](Api& api, const Json&) {
             auto folder = api.pick_world_folder();
             // Null tells the page that no folder was added because none was chosen.
             return folder ? Json(*folder) : nothing();
         }},
        {"remove_world_folder",
         {{"folder", Kind::text}},
         [](Api& api, const Json& a) { return Json(api.remove_world_folder(text(a[0]))); }},
        // The window's way out where no tray shows: the tray's "Exit Completely".
        {"quit_program",
         {},
         [](Api& api, const Json&) {
             api.quit_program();
             return nothing();
         }},
        // A chosen backup folder that is missing, and an Auto-Pilot backup that went elsewhere.
        {"get_backup_folder_warning", {}, [](Api& api, const Json&) { return api.get_backup_folder_warning(); }},
        {"backup_warning_seen",
         {},
         [](Api& api, const Json&) {
             api.backup_warning_seen();
             return nothing();
         }},
    };
    return table;
}

BridgeResult failed(std::string message) { return BridgeResult{false, nullptr, std::move(message)}; }

}  // namespace

// The names in table order, gathered once at the first call and shared by all later ones.
const std::vector<std::string>& bridge_operation_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> result;
        for (const auto& operation : operations()) result.push_back(operation.name);
        return result;
    }();
    return names;
}

// Describes the table for callers that build their calls from it. For rename_archive the entry has
// "arguments" ["text", "text"], "argument_names" ["old_name", "new_name"] and "reads_worlds"
// false.
Json bridge_operation_table() {
    Json kinds = Json::object();
    for (Kind kind : EVERY_KIND) kinds[kind_key(kind)] = kind_name(kind);
    Json listed = Json::array();
    for (const auto& operation : operations()) {
        Json arguments = Json::array();
        Json names = Json::array();
        for (const Parameter& parameter : operation.parameters) {
            // Both arrays grow together, so entry i of one belongs to entry i of the other.
            arguments.push_back(kind_key(parameter.kind));
            names.push_back(parameter.name);
        }
        // "reads_worlds" is advice to the caller: call_bridge_operation does not look at it and
        // starts no scan itself.
        listed.push_back(Json{{"name", operation.name},
                              {"arguments", std::move(arguments)},
                              {"argument_names", std::move(names)},
                              {"reads_worlds", operation.worlds == Worlds::read}});
    }
    return Json{{"kinds", std::move(kinds)}, {"operations", std::move(listed)}};
}

// Checks run from the name to the list, its length and each kind, and the first that fails decides
// the message; the Api is not touched until all have passed. What an operation throws becomes a
// failed result too.
BridgeResult call_bridge_operation(Api& api, const std::string& name, const Json& arguments) {
    // Comes before the lookup so that a name such as _is_minecraft_running is told to be internal
    // and not merely unknown.
    if (name.starts_with("_")) return failed("'" + name + "' is internal and cannot be called");
    const Operation* operation = nullptr;
    for (const auto& candidate : operations()) {
        // The pointer outlives the loop because the table is static. The search runs on to the
        // end, so names have to stay unique: of two equal ones the later would win.
        if (candidate.name == name) operation = &candidate;
    }
    if (!operation) return failed("unknown operation '" + name + "'");
    // Null stands for an empty list, which then fits only operations without parameters.
    Json args = arguments.is_null() ? Json::array() : arguments;
    if (!args.is_array()) return failed("the arguments of '" + name + "' must be a list");
    // Optional parameters may be null but not left out: to change only the theme, save_config
    // still takes six entries, [null, null, "name", null, null, null].
    if (args.size() != operation->parameters.size()) {
        return failed("'" + name + "' takes " + std::to_string(operation->parameters.size()) + " argument(s), got " +
                      std::to_string(args.size()));
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!has_kind(args[i], operation->parameters[i].kind)) {
            // Counted from one for the reader: add_offsite_target called with ["/copies", "5"]
            // fails at i = 1 and reports argument 2, which must be a whole number.
            return failed("argument " + std::to_string(i + 1) + " of '" + name + "' must be " +
                          kind_name(operation->parameters[i].kind));
        }
    }
    try {
        return BridgeResult{true, operation->run(api, args), {}};
    } catch (const std::exception& failure) {
        // The text is copied into the result here, since what() points into an exception that ends
        // with this handler.
        return failed(failure.what());
    } catch (...) {
        // Something thrown that is no std::exception carries no text to pass on, so the message
        // can only name the operation.
        return failed("'" + name + "' failed");
    }
}

}  // namespace quarn
