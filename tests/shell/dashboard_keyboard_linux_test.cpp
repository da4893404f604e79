// The real program with the real dashboard page on demo worlds, driven from the keyboard alone
// under Xvfb: a snapshot made with the backup control lands in the backup root, is counted in the
// settings, and shows in the page's list as a screen reader reads it over AT-SPI.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <regex>

#include "snapshots/catalogue.h"
#include "snapshots/snapshot_names.h"
#include "support/desktop_program.h"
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
        last_tree_ = tree ? tree->outline() : "(the program is not on the accessibility bus)";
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

    // Keyboard only: the page's tab order is minimise, close, world, rescan, backup.
    ASSERT_EQ(run_tool({"/usr/bin/xdotool", "windowfocus", std::to_string(window->id)}), 0);
    keys({"Tab", "Tab", "Tab", "Tab", "Tab"});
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
    keys({"shift+Tab", "shift+Tab"});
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
    keys({"Tab", "Tab"});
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

    // The new row is reached from the keyboard: past Auto-Pilot, channel, theme, short sessions, what
    // retention keeps, keep; its pin comes first, then its rename.
    ASSERT_TRUE(focus_on("push button", "Back up now")) << last_tree_;
    keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab"});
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
            return shown.size() == 2 && shown.front()->find("push button", rename_label("Sky Farm 15", added));
        },
        2s))
        << "the snapshot made by quarn is not listed\n"
        << last_tree_;
}

}  // namespace
}  // namespace quarn::test
