// Backups, restores and exports against a disk too full for what they would write: each refuses
// before it writes or moves anything.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "snapshots/restore_job.h"
#include "support/api_fixture.h"
#include "support/wait.h"
#include "support/world_files.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::tree_of;

class FreeSpaceTest : public test::ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        // The query as the file system answers it, but for a disk with 100 bytes left.
        services_.free_space = [this](const fs::path& path) {
            asked_.push_back(path);
            return std::uintmax_t{100};
        };
        test::write_world_files(world(), "Farm");
        test::write_world_files(backup_root() / "Farm_2024_01_05_134502", "Farm");
        publish_world("Farm", world());
    }
    fs::path world() const { return root() / "worlds" / "farm"; }

    std::vector<fs::path> asked_;
};

TEST_F(FreeSpaceTest, EachJobRefusesBeforeWritingWhenWhatItWritesDoesNotFit) {
    struct Case {
        const char* job;
        std::function<void(Api&)> start;
        std::string prefix;
        fs::path target_disk;
    };
    const std::vector<Case> cases = {
        {"backup", [](Api& api) { api.trigger_backup("Farm", ""); }, "Error: ", backup_root()},
        {"restore", [](Api& api) { api.trigger_restore("Farm_2024_01_05_134502"); },
         "System Error: ", world().parent_path()},
        {"export", [](Api& api) { api.export_mcworld("Farm_2024_01_05_134502"); }, "Export Error: ", backup_root()},
    };
    const test::Tree world_before = tree_of(world());
    const test::Tree root_before = tree_of(backup_root());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        new_window();
        asked_.clear();
        c.start(api());
        api().wait_for_jobs();

        auto events = window_->events();
        ASSERT_EQ(events.size(), 3u);
        EXPECT_TRUE(events[1].text.starts_with(c.prefix + "Not enough disk space: needs ")) << events[1].text;
        EXPECT_EQ(events[1].color, "var(--danger)");
        ASSERT_FALSE(asked_.empty());
        EXPECT_EQ(asked_.back(), c.target_disk);
        // Nothing written, nothing moved: no new snapshot nor archive, the world where it was.
        EXPECT_EQ(tree_of(backup_root()), root_before);
        EXPECT_EQ(tree_of(world()), world_before);
        EXPECT_EQ(test::listing(world().parent_path()), std::vector<std::string>{"farm"});
    }
    EXPECT_EQ(api().load_config().value("analytics_saves", 0), 0);
}

}  // namespace
}  // namespace quarn
