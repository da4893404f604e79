// The real program's tray, read and clicked over D-Bus through a stand-in tray host.
#include <gtest/gtest.h>

#include "shell/icon_image.h"
#include "support/desktop_program.h"
#include "support/loopback.h"
#include "support/wait.h"

namespace quarn::test {
namespace {

using namespace std::chrono_literals;

// Used in two ways: to address the item on the tray host, and as the value its Id property must
// have.
constexpr const char* ITEM_ID = "QUARN_Backup_Tavorin";

class DesktopTray : public DesktopProgramTest {
protected:
    // Starts the program with a tray host on the bus; the item's bus name once it registered.
    std::string start_with_tray(std::vector<std::string> arguments = {}) {
        Start how;
        how.arguments = std::move(arguments);
        return start_with_tray(how);
    }
    std::string start_with_tray(const Start& how) {
        tray_host();
        program_ = start_program(how);
        auto owner = tray_host().wait_for_item(20s);
        if (!owner) ADD_FAILURE() << "the tray never registered";
        return owner.value_or("");
    }
    int entry(const std::string& owner, const std::vector<std::string>& labels) {
        std::vector<MenuEntry> level = tray_host().menu(owner, ITEM_ID);
        const MenuEntry* found = nullptr;
        for (const auto& label : labels) {
            found = nullptr;
            for (const auto& candidate : level) {
                if (candidate.label == label) found = &candidate;
            }
            if (!found) return -1;
            level = found->children;
        }
        return found ? found->id : -1;
    }
    void click(const std::string& owner, std::vector<std::string> labels) {
        int id = entry(owner, labels);
        ASSERT_GE(id, 0) << labels.back();
        tray_host().click(owner, ITEM_ID, id);
    }
    bool shown() {
        auto window = dashboard();
        return window && window->viewable;
    }
    // A world the program finds, chosen on the page earlier: the one "Run Manual Sync" backs up.
    void choose_world() {
        std::filesystem::path world = home() / ".local/share/mcpelauncher/games/com.mojang/minecraftWorlds/Sk7=";
        write_file(world / "levelname.txt", "Sky Farm");
        write_file(world / "level.dat", std::string(4096, 'L'));
        write_file(world / "db/CURRENT", "MANIFEST-000003\n");
        write_settings(Json{{"target_world", "Sky Farm"}});
    }
    // The snapshots of the chosen world in the backup root.
    std::vector<std::string> snapshots() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(home() / "Documents/World_Backup", error)) {
            std::string name = entry.path().filename().string();
            if (name.starts_with("Sky Farm_")) names.push_back(name);
        }
        return names;
    }
    // Waits for the end of the backup that "Run Manual Sync" started, as the page heard it.
    std::optional<Json> wait_for_backup_end() {
        auto ended = wait_for_settings([](const Json& r) { return r.contains("resets"); }, 20s);
        if (ended) {
            EXPECT_EQ(snapshots().size(), 1u);
        }
        return ended;
    }

    // Held by the fixture so that the program outlives start_with_tray() and tests can ask whether
    // it still runs.
    std::unique_ptr<SpawnedProcess> program_;
};

TEST_F(DesktopTray, OffersItsMenuInOrderUnderItsNameAndImage) {
    std::string owner = start_with_tray({"--autostart"});
    ASSERT_FALSE(owner.empty());
    auto properties = tray_host().item_properties(owner, ITEM_ID);
    EXPECT_EQ(properties["Id"], "QUARN_Backup_Tavorin");
    EXPECT_EQ(properties["Title"], "QUARN Backup Tavorin");
    // The image is the shipped icon, decoded and handed over as a PNG in an icon folder.
    std::filesystem::path image =
        std::filesystem::path(properties["IconThemePath"]) / (properties["IconName"] + ".png");
    // These eight bytes are the signature every PNG file begins with, so the content is checked
    // and not just the file's extension.
    EXPECT_EQ(read_file(image).substr(0, 8), "\x89PNG\r\n\x1a\n") << image;
    std::vector<Pixbuf> decoded = icon_images(image);
    ASSERT_EQ(decoded.size(), 1u);
    const guchar* pixel = gdk_pixbuf_read_pixels(decoded[0].get());
    // Packs the top left pixel with red highest: 0x33, 0x66 and 0xcc become 0x3366cc.
    EXPECT_EQ((pixel[0] << 16) | (pixel[1] << 8) | pixel[2], 0x3366cc);

    std::vector<MenuEntry> menu = tray_host().menu(owner, ITEM_ID);
    // Asserted, not merely expected, because the loop and the checks below index the entries and
    // would read past the end of a shorter menu.
    ASSERT_EQ(menu.size(), 6u);
    struct Expected {
        std::string type, label;
        bool enabled;
        bool submenu;
    };
    // The heading is the one disabled entry, and Quick Actions the one with a submenu. Separators
    // have an empty label and count as enabled.
    const std::vector<Expected> expected = {
        {"standard", "QUARN Backup Tavorin 2.0", false, false},
        {"standard", "Open Dashboard", true, false},
        {"separator", "", true, false},
        {"standard", "Quick Actions", true, true},
        {"separator", "", true, false},
        {"standard", "Exit Completely", true, false},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(menu[i].type, expected[i].type) << i;
        EXPECT_EQ(menu[i].label, expected[i].label) << i;
        EXPECT_EQ(menu[i].enabled, expected[i].enabled) << i;
        EXPECT_EQ(menu[i].has_submenu, expected[i].submenu) << i;
    }
    ASSERT_EQ(menu[3].children.size(), 2u);
    EXPECT_EQ(menu[3].children[0].label, "Run Manual Sync");
    EXPECT_EQ(menu[3].children[1].label, "Open Backup Folder");
    EXPECT_TRUE(menu[3].children[0].enabled && menu[3].children[1].enabled);
}

TEST_F(DesktopTray, TheHeadingDoesNothingAndManualSyncBacksUpWhileThePageStaysHidden) {
    choose_world();
    std::string owner = start_with_tray({"--autostart"});
    auto loaded = wait_for_page_load();
    ASSERT_TRUE(loaded);
    click(owner, {"QUARN Backup Tavorin 2.0"});  // disabled, but a click may still arrive
    click(owner, {"Quick Actions", "Run Manual Sync"});
    // Menu events are handled in order, so the heading's click has been handled by now. The
    // program made the snapshot itself, and the hidden page heard its lines and its end.
    auto ended = wait_for_backup_end();
    ASSERT_TRUE(ended);
    EXPECT_EQ((*ended)["resets"]["token"], (*loaded)["loaded"]["token"]);
    EXPECT_EQ((*ended)["resets"]["seen"], (Json::array({"Direct Snapshot Engine Active...", "Snapshot Saved!"})));
    EXPECT_FALSE(shown());
    EXPECT_TRUE(program_->running());
}

TEST_F(DesktopTray, OpenDashboardAndTheDefaultActionShowTheWindow) {
    std::string owner = start_with_tray({"--autostart"});
    ASSERT_TRUE(wait_for_page_load());
    click(owner, {"Open Dashboard"});
    auto window = wait_for_window(true, 5s);
    ASSERT_TRUE(window);
    // Closing hides the window, so that the default action below has something to show again.
    x().request_close(window->id);
    ASSERT_TRUE(wait_for_window(false, 5s));
    tray_host().secondary_activate(owner, ITEM_ID);
    EXPECT_TRUE(wait_for_window(true, 5s));
}

TEST_F(DesktopTray, AClosedWindowComesBackWithThePageAsItWas) {
    choose_world();
    std::string owner = start_with_tray();
    auto window = wait_for_window(true);
    ASSERT_TRUE(window);
    auto loaded = wait_for_page_load();
    ASSERT_TRUE(loaded);
    x().request_close(window->id);
    ASSERT_TRUE(wait_for_window(false, 5s));
    // Process, port and tray live on.
    EXPECT_TRUE(program_->running());
    EXPECT_TRUE(port_accepts(port()));
    EXPECT_EQ(tray_host().menu(owner, ITEM_ID).size(), 6u);

    LoopbackClient waking(port());
    waking.send("WAKEUP");
    ASSERT_TRUE(wait_for_window(true, 5s));
    click(owner, {"Quick Actions", "Run Manual Sync"});
    auto ended = wait_for_backup_end();
    ASSERT_TRUE(ended);
    // The same page, never reloaded.
    EXPECT_EQ((*ended)["resets"]["token"], (*loaded)["loaded"]["token"]);
    EXPECT_EQ((*ended)["loaded"]["token"], (*loaded)["loaded"]["token"]);
}

TEST_F(DesktopTray, OpenBackupFolderMakesTheFolderAndOpensIt) {
    std::string owner = start_with_tray({"--autostart"});
    ASSERT_TRUE(wait_for_page_load());
    std::filesystem::path root_folder = home() / "Documents" / "World_Backup";
    // Makes sure the folder is not there beforehand; otherwise its existence at the end would not
    // show that the click made it.
    ASSERT_FALSE(std::filesystem::exists(root_folder));
    click(owner, {"Quick Actions", "Open Backup Folder"});
    ASSERT_TRUE(wait_until([&] { return !opened_uris().empty(); }, 10s));
    // The launcher hands a local folder over as its path.
    EXPECT_EQ(opened_uris(), std::vector<std::string>{root_folder.string()});
    EXPECT_TRUE(std::filesystem::is_directory(root_folder));
}

TEST_F(DesktopTray, OpenBackupFolderWithNoFileManagerShowsTheDashboardToSaySo) {
    // Nothing on this desktop opens folders: no opener of the test's, and the system's shared data
    // without its applications.
    write_file(home() / ".config/mimeapps.list", "[Default Applications]\n");
    std::filesystem::remove(home() / ".local/share/applications/quarn-test-opener.desktop");
    const std::filesystem::path shared = root() / "share-without-applications";
    std::filesystem::create_directories(shared);
    for (const auto& entry : std::filesystem::directory_iterator("/usr/share")) {
        if (entry.path().filename() != "applications") {
            std::filesystem::create_symlink(entry.path(), shared / entry.path().filename());
        }
    }
    Start how;
    how.arguments = {"--autostart"};
    how.environment = {{"XDG_DATA_DIRS", shared.string()}};
    std::string owner = start_with_tray(how);
    ASSERT_TRUE(wait_for_page_load());
    EXPECT_FALSE(shown());
    click(owner, {"Quick Actions", "Open Backup Folder"});
    EXPECT_TRUE(wait_for_window(true, 10s));
    EXPECT_TRUE(opened_uris().empty());
    EXPECT_TRUE(std::filesystem::is_directory(home() / "Documents" / "World_Backup"));
    EXPECT_TRUE(program_->running());
}

TEST_F(DesktopTray, ExitCompletelyEndsTheProcessAtOnceWithZero) {
    std::string owner = start_with_tray();
    ASSERT_TRUE(wait_for_window(true));
    click(owner, {"Exit Completely"});
    // A deadline, not a pause: the click's way over the bus is slow on a loaded machine.
    EXPECT_EQ(program_->wait_exit(15s), 0);
    EXPECT_FALSE(port_accepts(port()));
}

TEST_F(DesktopTray, AnIconThatCannotBeDecodedLeavesNoTrayButAWorkingWindow) {
    for (bool missing : {true, false}) {
        // Clears what the first round stored, so the waits of the second cannot be met by an old
        // record. Removing a file that does not exist is no error.
        std::filesystem::remove(settings_folder() / "config.json");
        if (missing) {
            std::filesystem::remove(resources() / "logo.ico");
        } else {
            write_file(resources() / "logo.ico", "not an icon");
        }
        tray_host();
        auto program = start_program();
        EXPECT_TRUE(wait_for_window(true)) << missing;
        ASSERT_TRUE(wait_for_page_load());
        // The tray is set up before the window; an icon that registers does so within moments.
        EXPECT_FALSE(tray_host().wait_for_item(1s)) << missing;
        EXPECT_TRUE(program->running());
        program->kill_group();
        program->wait_exit(5s);
        // The old window must be gone before the next round, or wait_for_window() could take it
        // for the new program's.
        ASSERT_TRUE(wait_until([&] { return !dashboard(); }, 5s));
    }
}

}  // namespace
}  // namespace quarn::test
