#include "worlds/world_scanner.h"

#include <algorithm>

#include "core/locations.h"
#include "platform/read_file.h"
#include "core/text.h"
#include "platform/utf8_path.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

constexpr const char* LEVEL_NAME_FILE = "levelname.txt";
// No world name needs more. A larger file, like a link or anything but a regular file, counts as unreadable:
// its content could be anything, and a display name is shown and posted.
constexpr std::size_t MAX_LEVEL_NAME_BYTES = 4096;

fs::path worlds_below(const fs::path& base) { return base / "games" / "com.mojang" / "minecraftWorlds"; }

// A path that cannot be examined counts as absent.
bool is_present(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// Adds one root per entry of the "Users" folder; stops at the first failure, keeping what it took.
void add_user_roots(const fs::path& users, std::vector<fs::path>& roots) {
    std::error_code error;
    try {
        for (fs::directory_iterator it(users, error), end; !error && it != end; it.increment(error)) {
            roots.push_back(worlds_below(it->path()));
        }
    } catch (const std::exception&) {
        // A path that cannot be built ends this step too; the roots taken so far stay.
    }
}

// A name that no world of the table has yet: `name` itself; when taken, " (", the first 4
// characters of the folder name and ")", as the game's own list tells worlds apart; when that is
// taken too (three worlds of one name), the whole folder name; then that with a number.
std::string unused_name(const WorldTable& table, const std::string& name, const std::string& folder_name) {
    if (!table.contains(name)) return name;
    std::string readable_folder = valid_utf8(folder_name);
    std::string short_form = name + " (" + first_code_points(readable_folder, 4) + ")";
    if (!table.contains(short_form)) return short_form;
    std::string long_form = name + " (" + readable_folder + ")";
    if (!table.contains(long_form)) return long_form;
    for (int number = 2;; ++number) {
        std::string numbered = long_form + " " + std::to_string(number);
        if (!table.contains(numbered)) return numbered;
    }
}

// Stores one world of a root under its display name; a world that fails is left out.
void scan_world(const fs::path& root, const fs::path& world, WorldTable& table) {
    try {
        auto bytes = read_small_file(world / LEVEL_NAME_FILE, MAX_LEVEL_NAME_BYTES);
        if (!bytes) return;
        std::string folder_name = utf8_of(world.filename());
        std::string name = unused_name(table, display_name_from_level_name(*bytes, folder_name), folder_name);
        table.store(name, utf8_of(root / world.filename()));
    } catch (const std::exception&) {
        // This world is left out; the rest of the root goes on.
    }
}

// Stores the worlds of one root in listing order; stops at the first root-level failure.
void scan_root(const fs::path& root, WorldTable& table) {
    std::error_code error;
    fs::directory_iterator it(root, error);
    for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
        std::error_code examine_error;
        fs::file_status status = it->status(examine_error);  // follows links, as a folder may be linked
        if (examine_error && status.type() != fs::file_type::not_found) return;  // a dangling link is no failure
        if (!fs::is_directory(status) || !is_present(it->path() / LEVEL_NAME_FILE)) continue;
        scan_world(root, it->path(), table);
    }
}

}  // namespace

std::vector<fs::path> world_roots(const std::vector<fs::path>& added) {
    std::vector<fs::path> roots;
    std::string app_data = environment_value("APPDATA");
    auto add_edition = [&](const char* edition) {
        if (app_data.empty()) return;
        fs::path users = path_from_utf8(app_data) / edition / "Users";
        if (is_present(users)) add_user_roots(users, roots);
    };
    add_edition("Minecraft Bedrock");
    std::string local_app_data = environment_value("LOCALAPPDATA");
    if (!local_app_data.empty()) {
        roots.push_back(worlds_below(path_from_utf8(local_app_data) / "Packages" /
                                     "Microsoft.MinecraftUWP_8wekyb3d8bbwe" / "LocalState"));
    }
    // After the release's own roots, so that a world of the same name in both keeps its plain name there.
    add_edition("Minecraft Bedrock Preview");
    for (auto& root : platform_world_roots()) roots.push_back(std::move(root));
    for (const fs::path& folder : added) {
        if (std::find(roots.begin(), roots.end(), folder) == roots.end()) roots.push_back(folder);
    }
    return roots;
}

bool holds_world(const fs::path& folder) { return is_present(folder / LEVEL_NAME_FILE); }

std::vector<fs::path> added_world_folders(const Json& record) {
    std::vector<fs::path> folders;
    Json listed = record.is_object() && record.contains("world_folders") ? record.at("world_folders") : Json();
    if (!listed.is_array()) return folders;
    for (const Json& folder : listed) {
        // A value written by hand that is no path is passed over, as an absent folder is.
        if (folder.is_string() && !folder.get<std::string>().empty()) {
            folders.push_back(path_from_utf8(folder.get<std::string>()));
        }
    }
    return folders;
}

std::string display_name_from_level_name(std::string_view bytes, std::string_view folder_name) {
    std::string name = trim_white_space(unify_line_ends(valid_utf8(bytes)));
    if (name.empty()) name = "Unnamed World (" + first_code_points(valid_utf8(folder_name), 6) + ")";
    return name;
}

WorldTable scan_world_roots(const std::vector<fs::path>& roots) {
    WorldTable table;
    for (const auto& root : roots) {
        try {
            if (holds_world(root)) {
                scan_world(root.parent_path(), root, table);
            } else if (is_present(root)) {
                scan_root(root, table);
            }
        } catch (const std::exception&) {
            // This root ends here; its worlds stored so far stay.
        }
    }
    return table;
}

}  // namespace quarn
