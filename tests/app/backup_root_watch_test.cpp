// The page is told to reload its list when folders come and go in the backup root, also in a
// backup root that did not exist when the watch began, and never made by the watch itself.
#include <gtest/gtest.h>

#include "support/api_fixture.h"
#include "support/wait.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

class BackupRootWatchTest : public test::ApiTest {};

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

}  // namespace
}  // namespace quarn
