// The page is told to reload its list when folders come and go in the backup root, also in a
// backup root that did not exist when the watch began, and never made by the watch itself; its
// settings when another program changed the settings file; its worlds when a world root changed.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/settings_store.h"
#include "platform/utf8_path.h"
#include "support/api_fixture.h"
#include "support/sandbox.h"
#include "support/status_lines.h"
#include "support/wait.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

class BackupRootWatchTest : public test::ApiTest {
protected:
    std::size_t count(const test::PageEvent& wanted) {
        auto events = window_->events();
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), wanted));
    }
};

const test::PageEvent LOAD_SETTINGS = test::call_event("loadSettingsUI");
const test::PageEvent REFRESH_WORLDS = test::call_event("refreshWorldsUI");

TEST_F(BackupRootWatchTest, FoldersComingAndGoingReachThePageAlsoInARootMadeLater) {
    services_.watch_folder = watch_folder;
    fs::path root = api().settings().get_active_backup_dir();
    ASSERT_FALSE(fs::exists(root));
    api().watch_backup_root();
    EXPECT_FALSE(fs::exists(root)) << "the watch made the backup folder";

    auto reloads = [&] {
        auto events = window_->events();
        return std::count(events.begin(), events.end(), test::REFRESH_ARCHIVES);
    };
    fs::create_directories(root / "World_2024_01_05_144502");
    ASSERT_TRUE(test::wait_until([&] { return reloads() >= 1; }));
    // Now the root itself is watched: a folder removed inside it is heard of.
    ASSERT_TRUE(test::wait_until([&] {
        auto before = reloads();
        fs::create_directories(root / "probe");
        fs::remove_all(root / "probe");
        return test::wait_until([&] { return reloads() > before; }, std::chrono::milliseconds(500));
    }));
}

TEST_F(BackupRootWatchTest, AnotherProgramsSettingsReachThePageButTheFolderItsOtherFilesDoNot) {
    services_.watch_folder = watch_folder;
    api().settings().update([](Json& record) { record["theme"] = "dark"; });
    api().watch_folders();
    SettingsStore(locations()).update([](Json& record) { record["theme"] = "light"; });
    ASSERT_TRUE(test::wait_until([&] { return count(LOAD_SETTINGS) == 1; }));
    // The boot page and the locks live there too; only another record is news.
    test::write_file(locations().config_dir / "index_boot.html", "<html></html>");
    SettingsStore(locations()).update([](Json& record) { record["smart_storage"] = 2; });
    ASSERT_TRUE(test::wait_until([&] { return count(LOAD_SETTINGS) == 2; }));
    EXPECT_EQ(count(REFRESH_WORLDS), 0u);
}

TEST_F(BackupRootWatchTest, AWorldMadeInARootOrInAFolderTheSettingsAddReachesThePage) {
    services_.watch_folder = watch_folder;
    // A root of the user's that is not there yet: watched from above, followed down as it is made.
    fs::path worlds = root() / "games" / "minecraftWorlds";
    api().settings().update([&](Json& record) { record["world_folders"] = Json::array({utf8_of(worlds)}); });
    api().watch_folders();
    // Each made aside and moved in whole, as a copy in place is: the watch hears the root's entries.
    fs::path aside = root() / "aside";
    test::write_file(aside / "games" / "minecraftWorlds" / "AAAA" / "levelname.txt", "First");
    fs::rename(aside / "games", root() / "games");
    ASSERT_TRUE(test::wait_until([&] { return count(REFRESH_WORLDS) == 1; })) << count(REFRESH_WORLDS);
    test::write_file(aside / "BBBB" / "levelname.txt", "Second");
    fs::rename(aside / "BBBB", worlds / "BBBB");
    ASSERT_TRUE(test::wait_until([&] { return count(REFRESH_WORLDS) == 2; })) << count(REFRESH_WORLDS);

    // A folder that is itself a world, added by another program: both news reach the page.
    fs::path own = root() / "elsewhere" / "My World";
    test::write_file(own / "levelname.txt", "Mine");
    SettingsStore(locations()).update([&](Json& record) { record["world_folders"].push_back(utf8_of(own)); });
    ASSERT_TRUE(test::wait_until([&] { return count(REFRESH_WORLDS) == 3 && count(LOAD_SETTINGS) == 1; }))
        << count(REFRESH_WORLDS) << " " << count(LOAD_SETTINGS);
    // The root's worlds in the order of its listing, then the added world.
    auto names = api().scan_worlds();
    ASSERT_EQ(names.size(), 3u);
    std::sort(names.begin(), names.begin() + 2);
    EXPECT_EQ(names, (std::vector<std::string>{"First", "Second", "Mine"}));
}

}  // namespace
}  // namespace quarn
