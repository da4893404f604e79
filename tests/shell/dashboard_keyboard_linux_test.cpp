// The real program with the real dashboard page on demo worlds, driven from the keyboard alone
// under Xvfb: a snapshot made with the backup control lands in the backup root, is counted in the
// settings, and shows in the page's list as a screen reader reads it over AT-SPI.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <regex>
#include <set>
#include <tuple>

#include "offsite/target_place.h"
#include "snapshots/catalogue.h"
#include "snapshots/snapshot_names.h"
#include "support/desktop_program.h"
#include "support/world_files.h"
#include "support/wait.h"

namespace quarn::test {
namespace {

using namespace std::chrono_literals;

namespace fs = std::filesystem;

// Each demo world's display name and the safe name its snapshot folders begin with.
const std::map<std::string, std::string> demo_worlds = {
    {"Creative Château", "Creative Château"},
    {"Sky Farm 1.5", "Sky Farm 15"},
    {"Survival Island", "Survival Island"},
};

class DashboardKeyboard : public DesktopProgramTest {
protected:
    void SetUp() override {
        DesktopProgramTest::SetUp();
        // The shipped page and icon, where a development run finds them: in its working folder.
        for (const char* file : {"index.html", "logo.ico"})
            write_file(resources() / file, read_file(fs::path(QUARN_SOURCE_DIR) / "resources" / file));
        // One world in the launcher's root (scanned first), two in the store app's.
        fs::path launcher =
            root() / "AppData/Minecraft Bedrock/Users/2535412345678901/games/com.mojang/minecraftWorlds";
        fs::path store = root() /
                         "LocalAppData/Packages/Microsoft.MinecraftUWP_8wekyb3d8bbwe/LocalState/games/"
                         "com.mojang/minecraftWorlds";
        make_world(launcher / "Zz9YyXxWwVv=", "Creative Château");
        make_world(store / "k2XaQ=AAAAA=", "Survival Island");
        make_world(store / "Pq7zRbbbbbb=", "Sky Farm 1.5");
    }

    static void make_world(const fs::path& folder, const std::string& name) {
        write_file(folder / "levelname.txt", name);
        write_file(folder / "level.dat", std::string(4096, 'L'));
        write_file(folder / "db/CURRENT", "MANIFEST-000003\n");
        write_file(folder / "db/000005.ldb", std::string(65536, 'D'));
    }

    fs::path backup_root() const { return home() / "Documents/World_Backup"; }

    std::vector<std::string> snapshot_folders() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(backup_root(), error)) {
            // A snapshot being made sits in its staging folder until it is whole.
            if (entry.is_directory(error) && is_snapshot_folder_name(entry.path().filename().string()))
                names.push_back(entry.path().filename());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The tree once `holds` is true of it; the last tree read (or nothing) when the deadline passed.
    Accessible wait_for_page(const std::function<bool(const Accessible&)>& holds, std::chrono::milliseconds deadline) {
        std::optional<Accessible> tree;
        wait_until([&] { return (tree = accessible_tree()) && holds(*tree); }, deadline);
        last_tree_ = tree ? tree->outline()
                          : "(no tree read: the program is not on the accessibility bus, or the reader did not finish)";
        return tree.value_or(Accessible{});
    }
    bool page_holds(const std::function<bool(const Accessible&)>& holds, std::chrono::milliseconds deadline = 10s) {
        return holds(wait_for_page(holds, deadline));
    }
    // Waits until the keyboard focus is on this control.
    bool focus_on(const std::string& role, const std::string& name) {
        return page_holds([&](const Accessible& tree) {
            const Accessible* focused = tree.focused();
            return focused && focused->role == role && focused->name == name;
        });
    }

    void keys(std::vector<std::string> names) {
        std::vector<std::string> argv = {"/usr/bin/xdotool", "key", "--delay", "40"};
        argv.insert(argv.end(), names.begin(), names.end());
        ASSERT_EQ(run_tool(argv), 0);
    }

    // The page's snapshot rows, newest first.
    static std::vector<const Accessible*> rows(const Accessible& tree) {
        return tree.all([](const Accessible& node) { return node.role == "list item"; });
    }
    static const Accessible* selected_world(const Accessible& tree) {
        auto found = tree.all([](const Accessible& node) { return node.role == "menu item" && node.has("selected"); });
        return found.size() == 1 ? found.front() : nullptr;
    }
    // The figure under "Snapshots saved".
    static std::string saves_figure(const Accessible& tree) {
        auto groups = tree.all([](const Accessible& node) { return node.name == "Snapshots saved"; });
        if (groups.empty() || groups.front()->children.size() < 2) return "";
        return groups.front()->children.back().text;
    }

    // Waits for the one new snapshot folder beside `before`; its name, or empty.
    std::string new_snapshot(const std::vector<std::string>& before) {
        std::string found;
        wait_until(
            [&] {
                auto now = snapshot_folders();
                if (now.size() != before.size() + 1) return false;
                for (const auto& name : now) {
                    if (std::find(before.begin(), before.end(), name) == before.end()) found = name;
                }
                return true;
            },
            20s);
        return found;
    }

    // The row's controls as the page labels them: display name and the date the folder name spells,
    // with its seconds when another listed snapshot has the same minute.
    static std::string rename_label(const std::string& world, const std::string& folder,
                                    const std::vector<std::string>& listed = {}) {
        auto moment = read_timestamp(folder);
        if (!moment) return "Rename " + world + ", ?";
        std::string date = display_date(*moment);
        bool same_minute = std::any_of(listed.begin(), listed.end(), [&](const std::string& other) {
            auto then = read_timestamp(other);
            return other != folder && then && display_date(*then) == date;
        });
        // "… @ 05:14 AM" becomes "… @ 05:14:54 AM".
        if (same_minute) date.insert(date.size() - 3, ":" + folder.substr(folder.size() - 2));
        return "Rename " + world + ", " + date;
    }

    // The folder name spells the local time of about now.
    static bool made_now(const std::string& folder) {
        auto moment = read_timestamp(folder);
        auto seconds = moment ? local_seconds(*moment) : std::nullopt;
        return seconds && std::abs(*seconds - static_cast<double>(std::time(nullptr))) < 120;
    }

    // The controls of the window's left column (title bar included) with where they are.
    static std::vector<std::tuple<std::string, std::string, Accessible::Box>> left_column(
        const Accessible& tree, const XWindows::Info& window) {
        std::vector<std::tuple<std::string, std::string, Accessible::Box>> found;
        for (const Accessible* node : tree.all([&](const Accessible& n) {
                 return n.box && n.box->x < window.x + 310 && n.box->width > 0 &&
                        (n.role == "push button" || n.role == "toggle button" || n.role == "combo box" ||
                         n.role == "heading" || n.role == "entry" || n.role == "radio button");
             })) {
            found.emplace_back(node->role, node->name, *node->box);
        }
        return found;
    }
    // Nothing of the page lies right of or below the window.
    static bool inside_window(const Accessible& tree, const XWindows::Info& window) {
        return tree
            .all([&](const Accessible& n) {
                return n.box && n.box->width > 0 && n.has("showing") &&
                       (n.box->x + n.box->width > window.x + window.width ||
                        n.box->y + n.box->height > window.y + window.height);
            })
            .empty();
    }
    // Clicks the middle of the control with this role and name, with the mouse.
    bool click(const Accessible& tree, const std::string& role, const std::string& name) {
        const Accessible* control = tree.find(role, name);
        if (!control || !control->box) return false;
        int x = control->box->x + control->box->width / 2, y = control->box->y + control->box->height / 2;
        return run_tool({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click",
                         "1"}) == 0;
    }

    std::string last_tree_;  // for failure messages
};

TEST_F(DashboardKeyboard, TheBackupControlMakesASnapshotThatTheListShows) {
    Start how;
    how.accessible = true;
    auto program = start_program(how);
    auto window = wait_for_window(true);
    ASSERT_TRUE(window);
    // The page has started: worlds scanned, the empty list shown, the ready line in the status bar.
    auto started = [](const Accessible& tree) {
        const Accessible* backup = tree.find("push button", "Back up now");
        return backup && backup->has("enabled") && tree.find("status bar", "System Ready.") && rows(tree).empty();
    };
    Accessible ready = wait_for_page(started, 20s);
    ASSERT_TRUE(started(ready)) << last_tree_;
    const std::string first_world = "Creative Château";  // the launcher's root comes first
    const Accessible* chosen = selected_world(ready);
    ASSERT_TRUE(chosen && chosen->name == first_world) << last_tree_;

    // Keyboard only: the page's tab order is minimise, close, world, rescan, world folders, backup.
    ASSERT_EQ(run_tool({"/usr/bin/xdotool", "windowfocus", std::to_string(window->id)}), 0);
    keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab"});
    ASSERT_TRUE(focus_on("push button", "Back up now")) << last_tree_;
    keys({"Return"});

    // (a) the snapshot folder: the world's safe name and the local time.
    const std::regex timestamp("_[0-9]{4}_[0-9]{2}_[0-9]{2}_[0-9]{6}$");
    std::string first = new_snapshot({});
    ASSERT_FALSE(first.empty()) << "no snapshot folder in " << backup_root();
    EXPECT_TRUE(std::regex_search(first, timestamp)) << first;
    EXPECT_EQ(name_part(first), demo_worlds.at(first_world)) << first;
    EXPECT_TRUE(made_now(first)) << first;
    // (b) counted in the settings...
    EXPECT_TRUE(wait_for_settings([](const Json& r) { return r.value("analytics_saves", 0) == 1; }, 10s));
    // (c) ...and shown: one row with the snapshot's own controls, the figure, the job's last line.
    EXPECT_TRUE(page_holds(
        [&](const Accessible& tree) {
            auto shown = rows(tree);
            return shown.size() == 1 && shown.front()->find("push button", rename_label(first_world, first)) &&
                   saves_figure(tree) == "1" && tree.find("status bar", "Snapshot Saved!");
        },
        20s))
        << "wanted a row with '" << rename_label(first_world, first) << "'\n"
        << last_tree_;
    // The job has ended: the copy is whole.
    EXPECT_EQ(read_file(backup_root() / first / "db/000005.ldb"), std::string(65536, 'D'));
    // The focus comes back to the control that started the job.
    ASSERT_TRUE(focus_on("push button", "Back up now")) << last_tree_;

    // Another world, chosen from the keyboard too, backed up with the space bar.
    keys({"shift+Tab", "shift+Tab", "shift+Tab"});
    ASSERT_TRUE(focus_on("combo box", "WORLD")) << last_tree_;
    keys({"Down"});
    std::string second_world;
    ASSERT_TRUE(page_holds([&](const Accessible& tree) {
        const Accessible* now = selected_world(tree);
        if (!now || now->name == first_world) return false;
        second_world = now->name;
        return true;
    })) << last_tree_;
    ASSERT_TRUE(demo_worlds.count(second_world)) << second_world;
    keys({"Tab", "Tab", "Tab"});
    ASSERT_TRUE(focus_on("push button", "Back up now")) << last_tree_;
    keys({"space"});

    std::string second = new_snapshot({first});
    ASSERT_FALSE(second.empty()) << "no second snapshot folder";
    EXPECT_TRUE(std::regex_search(second, timestamp)) << second;
    EXPECT_EQ(name_part(second), demo_worlds.at(second_world)) << second;
    EXPECT_TRUE(made_now(second)) << second;
    EXPECT_TRUE(wait_for_settings([](const Json& r) { return r.value("analytics_saves", 0) == 2; }, 10s));
    EXPECT_TRUE(page_holds(
        [&](const Accessible& tree) {
            auto shown = rows(tree);
            return shown.size() == 2 && shown[0]->find("push button", rename_label(second_world, second, {first})) &&
                   shown[1]->find("push button", rename_label(first_world, first, {second})) &&
                   saves_figure(tree) == "2";
        },
        20s))
        << last_tree_;

    // The new row is reached from the keyboard: past Auto-Pilot, the settings' More, channel, theme,
    // short sessions, what retention keeps, keep and its world's heading (two worlds have snapshots
    // now); its pin comes first, then its rename.
    ASSERT_TRUE(focus_on("push button", "Back up now")) << last_tree_;
    keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab"});
    EXPECT_TRUE(focus_on("push button", second_world + " 1 snapshot")) << last_tree_;
    keys({"Tab"});
    const std::string rename = rename_label(second_world, second, {first});
    EXPECT_TRUE(focus_on("toggle button", "Keep " + rename.substr(7) + " forever")) << last_tree_;
    keys({"Tab"});
    EXPECT_TRUE(focus_on("push button", rename)) << last_tree_;
}

// Nobody clicks: a snapshot folder removed by hand leaves the list, and one that `quarn` makes
// joins it, each within two seconds, because the program watches the backup root.
TEST_F(DashboardKeyboard, TheListFollowsTheBackupRootWithoutAClick) {
    const std::vector<std::string> made = {"Survival Island_2024_01_02_100000", "Survival Island_2024_01_03_100000"};
    for (const auto& name : made) make_world(backup_root() / name, "Survival Island");
    Start how;
    how.accessible = true;
    auto program = start_program(how);
    ASSERT_TRUE(wait_for_window(true));
    auto listed = [](std::size_t count) {
        return [count](const Accessible& tree) {
            return rows(tree).size() == count && tree.find("status bar", "System Ready.");
        };
    };
    ASSERT_TRUE(page_holds(listed(2), 20s)) << last_tree_;

    fs::remove_all(backup_root() / made.front());
    EXPECT_TRUE(page_holds(listed(1), 2s)) << "the removed folder is still listed\n" << last_tree_;

    SpawnedProcess::Options cli;
    cli.argv = {QUARN_CLI_PATH, "backup", "Sky Farm 1.5"};
    cli.env = program_environment();
    cli.cwd = root();
    cli.output = root() / "cli.log";
    SpawnedProcess backup(cli);
    ASSERT_EQ(backup.wait_exit(30s), 0) << read_file(root() / "cli.log");
    std::string added;
    for (const auto& name : snapshot_folders()) {
        if (name.starts_with("Sky Farm 15_")) added = name;
    }
    ASSERT_FALSE(added.empty());
    EXPECT_TRUE(page_holds(
        [&](const Accessible& tree) {
            auto shown = rows(tree);
            return shown.size() == 2 && shown.front()->find("push button", rename_label("Sky Farm 1.5", added));
        },
        2s))
        << "the snapshot made by quarn is not listed\n"
        << last_tree_;
}

// 36 snapshots of one world, as a month of Auto-Pilot makes them: every row shows its whole date
// and time in the real window, drawn to its last letter, so that no two rows read the same.
TEST_F(DashboardKeyboard, ThirtySixSnapshotsOfOneWorldShowTheirWholeDates) {
    std::vector<std::string> dates;
    for (int i = 0; i < 36; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "Sky Farm 15_2027_%02d_%02d_0900%02d", i < 31 ? 1 : 2, i < 31 ? i + 1 : i - 30,
                      i);
        make_world(backup_root() / name, "Sky Farm 1.5");
        dates.push_back(display_date(*read_timestamp(name)));
    }
    Start how;
    how.accessible = true;
    auto program = start_program(how);
    ASSERT_TRUE(wait_for_window(true));
    Accessible tree = wait_for_page(
        [](const Accessible& t) { return rows(t).size() == 36 && t.find("status bar", "System Ready."); }, 120s);
    ASSERT_EQ(rows(tree).size(), 36u) << last_tree_;

    // Each row's lines: the world's real name (and badges), its date and time whole, then its size.
    std::set<std::string> shown;
    // The list's own box: rows scrolled out of it are not drawn.
    auto lists = tree.all([](const Accessible& node) {
        return std::any_of(node.children.begin(), node.children.end(),
                           [](const Accessible& child) { return child.role == "list item"; });
    });
    ASSERT_EQ(lists.size(), 1u) << last_tree_;
    const Accessible* list = lists.front();
    ASSERT_TRUE(list->box);
    int checked_on_screen = 0;
    for (const Accessible* row : rows(tree)) {
        auto date_line = std::find_if(row->lines.begin(), row->lines.end(), [](const Accessible::Line& line) {
            return line.text.find(", 2027 @ ") != std::string::npos;
        });
        ASSERT_NE(date_line, row->lines.end()) << row->name;
        std::string date = date_line->text.substr(0, date_line->text.find_last_not_of("\n ") + 1);
        shown.insert(date);
        EXPECT_EQ(row->lines.front().text.rfind("Sky Farm 1.5", 0), 0u) << row->name;
        EXPECT_NE(date_line + 1, row->lines.end()) << "the size has a line of its own: " << row->name;
        // On screen, the date is drawn up to its last letter, not cut short with an ellipsis.
        const Accessible::Box& box = date_line->box;
        if (box.y < list->box->y || box.y + box.height > list->box->y + list->box->height) continue;
        std::uint32_t background = x().colour_at(box.x + box.width + 4, box.y + box.height / 2);
        int inked = x().last_inked_column(box.x, box.y, box.width, box.height, background);
        EXPECT_GE(inked, box.x + box.width - 4) << date << " ends at " << inked << " of " << box.x << "+" << box.width;
        ++checked_on_screen;
    }
    EXPECT_GE(checked_on_screen, 3);
    EXPECT_EQ(shown, std::set<std::string>(dates.begin(), dates.end())) << "every row's date, and no two alike";
}

// The longest lines a restore and an export make (a world of a 130-character name, its kept
// snapshot, the export's file) never widen the page: in the real window the left column's controls
// stay exactly where they were, and the status bar inside the window.
TEST_F(DashboardKeyboard, TheLongestRestoreAndExportLinesLeaveTheLeftColumnWhereItWas) {
    const std::string name =
        "The Grand Northern Kingdom of Endless Winter Peaks and Frozen Rivers Where the Villagers Trade Emeralds "
        "Until the Very End of Time";
    ASSERT_EQ(name.size(), 130u);
    const fs::path store = root() /
                           "LocalAppData/Packages/Microsoft.MinecraftUWP_8wekyb3d8bbwe/LocalState/games/"
                           "com.mojang/minecraftWorlds";
    write_world_files(store / "Lo9nGnAmE0o=", name);
    const std::string snapshot = name + "_2026_12_01_100000";
    write_world_files(backup_root() / snapshot, name);

    Start how;
    how.accessible = true;
    auto program = start_program(how);
    auto window = wait_for_window(true);
    ASSERT_TRUE(window);
    auto ready = [](const Accessible& t) { return rows(t).size() == 1 && t.find("status bar", "System Ready."); };
    Accessible before = wait_for_page(ready, 20s);
    ASSERT_TRUE(ready(before)) << last_tree_;
    const auto column = left_column(before, *window);
    ASSERT_GE(column.size(), 8u) << last_tree_;

    // The restore, with the mouse, as a player does it; then the export of the snapshot it kept.
    ASSERT_TRUE(click(before, "push button", "Restore " + name + ", Dec 01, 2026 @ 10:00 AM"));
    Accessible asked = wait_for_page([](const Accessible& t) { return t.find("push button", "Restore world"); }, 10s);
    ASSERT_TRUE(click(asked, "push button", "Restore world")) << last_tree_;
    auto restored = [&](const Accessible& t) {
        return rows(t).size() == 2 && t.find("status bar", "Rollback Succeeded! Launch Minecraft.") &&
               !t.all([&](const Accessible& n) {
                     return n.text.starts_with("The world it replaced, \"" + name);
                 }).empty();
    };
    Accessible after_restore = wait_for_page(restored, 30s);
    ASSERT_TRUE(restored(after_restore)) << last_tree_;
    EXPECT_EQ(left_column(after_restore, *window), column) << last_tree_;
    EXPECT_TRUE(inside_window(after_restore, *window)) << last_tree_;

    auto exports = after_restore.all([&](const Accessible& n) { return n.name.starts_with("Export " + name); });
    ASSERT_FALSE(exports.empty());
    ASSERT_TRUE(click(after_restore, "push button", exports.front()->name));
    auto exported = [&](const Accessible& t) {
        return !t.all([&](const Accessible& n) { return n.text.starts_with("Saved as \"" + name); }).empty() &&
               t.find("push button", "Show in folder");
    };
    Accessible after_export = wait_for_page(exported, 30s);
    ASSERT_TRUE(exported(after_export)) << last_tree_;
    EXPECT_EQ(left_column(after_export, *window), column) << last_tree_;
    EXPECT_TRUE(inside_window(after_export, *window)) << last_tree_;
}

// Settings that `quarn` changes while the window is open show in it within two seconds (the
// figures too), and the page's next save stores only what the user changed there.
TEST_F(DashboardKeyboard, SettingsChangedByQuarnShowInTheOpenWindowAndAPageChangeKeepsThem) {
    Start how;
    how.accessible = true;
    auto program = start_program(how);
    auto window = wait_for_window(true);
    ASSERT_TRUE(window);
    ASSERT_TRUE(page_holds([](const Accessible& tree) { return tree.find("status bar", "System Ready."); }, 20s))
        << last_tree_;
    ASSERT_TRUE(page_holds([](const Accessible& tree) { return saves_figure(tree) == "0"; })) << last_tree_;

    auto quarn = [&](std::vector<std::string> arguments) {
        SpawnedProcess::Options cli;
        cli.argv = {QUARN_CLI_PATH, "settings", "set"};
        cli.argv.insert(cli.argv.end(), arguments.begin(), arguments.end());
        cli.env = program_environment();
        cli.cwd = root();
        cli.output = root() / "cli.log";
        SpawnedProcess run(cli);
        return run.wait_exit(30s).value_or(-1);
    };
    ASSERT_EQ(quarn({"theme", "light"}), 0) << read_file(root() / "cli.log");
    ASSERT_EQ(quarn({"smart_storage", "2"}), 0) << read_file(root() / "cli.log");
    ASSERT_EQ(quarn({"analytics_saves", "7"}), 0) << read_file(root() / "cli.log");
    auto checked = [](const Accessible& tree, const std::string& name) {
        auto found = tree.all([&](const Accessible& node) { return node.role == "radio button" && node.name == name; });
        return found.size() == 1 && found.front()->has("checked");
    };
    EXPECT_TRUE(page_holds(
        [&](const Accessible& tree) {
            return checked(tree, "Light") && checked(tree, "2") && saves_figure(tree) == "7";
        },
        2s))
        << "the window does not show what quarn set\n"
        << last_tree_;

    // A change in the page: another world. The settings quarn wrote stay as they are.
    ASSERT_EQ(run_tool({"/usr/bin/xdotool", "windowfocus", std::to_string(window->id)}), 0);
    keys({"Tab", "Tab", "Tab"});
    ASSERT_TRUE(focus_on("combo box", "WORLD")) << last_tree_;
    keys({"Down"});
    auto stored = wait_for_settings([](const Json& r) { return r.value("target_world", "") != ""; }, 10s);
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["theme"], "light");
    EXPECT_EQ((*stored)["smart_storage"], 2);
    EXPECT_EQ((*stored)["analytics_saves"], 7);
    EXPECT_TRUE(demo_worlds.count((*stored)["target_world"].get<std::string>())) << stored->dump();
    // And the page still shows them.
    EXPECT_TRUE(page_holds([&](const Accessible& tree) { return checked(tree, "Light") && checked(tree, "2"); }))
        << last_tree_;
}

// Where no tray shows (no watcher, no XEmbed tray here), the title area offers Quit, and Ctrl+Q
// ends the program at once with exit code 0, as the tray's "Exit Completely" does.
TEST_F(DashboardKeyboard, QuitEndsTheProgramWhereNoTrayShows) {
    Start how;
    how.accessible = true;
    auto program = start_program(how);
    auto window = wait_for_window(true);
    ASSERT_TRUE(window);
    ASSERT_TRUE(page_holds(
        [](const Accessible& tree) {
            return tree.find("status bar", "System Ready.") && tree.find("push button", "Quit");
        },
        20s))
        << last_tree_;
    ASSERT_EQ(run_tool({"/usr/bin/xdotool", "windowfocus", std::to_string(window->id)}), 0);
    keys({"ctrl+q"});
    EXPECT_EQ(program->wait_exit(15s), 0);
}

// A player who lost the computer: the folder target holds a whole copy, the new machine's backup
// folder is empty. The off-site card's pull lists the copy and fetches it, and the list shows it.
TEST_F(DashboardKeyboard, TheOffsiteCardPullsACopyIntoTheBackupFolderAndTheListShowsIt) {
    const fs::path target = root() / "usb";
    const std::string copy = "Sky Farm 15_2024_01_05_134502";
    write_world_files(target / copy, "Sky Farm 1.5");
    RemoteSnapshot record;
    record.name = copy;
    record.checked = "hash";
    write_file(target / ".quarn-copies" / (copy + ".json"), record_json(record).dump());
    write_settings(Json{{"offsite_targets", Json::array({Json{{"target", target.string()}, {"keep", 5}}})}});
    Start how;
    how.accessible = true;
    auto program = start_program(how);
    ASSERT_TRUE(wait_for_window(true));
    // A control that opens a dialog is a combo box to AT-SPI.
    Accessible ready = wait_for_page([](const Accessible& tree) { return tree.find("combo box", "Pull\u2026"); }, 20s);
    ASSERT_TRUE(click(ready, "combo box", "Pull\u2026")) << last_tree_;
    Accessible listed =
        wait_for_page([&](const Accessible& tree) { return tree.find("push button", "Pull: " + copy); }, 20s);
    ASSERT_TRUE(click(listed, "push button", "Pull: " + copy)) << last_tree_;
    ASSERT_EQ(new_snapshot({}), copy);
    EXPECT_TRUE(page_holds(
        [&](const Accessible& tree) {
            auto shown = rows(tree);
            return shown.size() == 1 && shown.front()->find("push button", rename_label("Sky Farm 1.5", copy)) &&
                   tree.find("status bar", "Snapshot Pulled!");
        },
        20s))
        << last_tree_;
}

}  // namespace
}  // namespace quarn::test
