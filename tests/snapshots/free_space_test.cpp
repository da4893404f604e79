// Backups, restores and exports against a disk too full for what they would write: each refuses
// before it writes or moves anything.
#include <gtest/gtest.h>

#include "snapshots/snapshot_store.h"

#include <functional>
#include <memory>
#include <random>
#include <string>

#include "platform/file_ops.h"
#include "platform/utf8_path.h"
#include "snapshots/restore_job.h"
#include "snapshots/world_archive.h"
#include "snapshots/free_space.h"
#include "support/api_fixture.h"
#include "support/job_fixture.h"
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
        // The line shows the start of the reason; the whole of it, figures and folder, comes below.
        ASSERT_EQ(window_->details().size(), 1u);
        EXPECT_TRUE(window_->details()[0].starts_with("Not enough disk space: needs ")) << window_->details()[0];
        EXPECT_GT(window_->details()[0].size(), events[1].text.size() - c.prefix.size()) << window_->details()[0];
        EXPECT_NE(window_->details()[0].find(" MB"), std::string::npos) << window_->details()[0];
        ASSERT_FALSE(asked_.empty());
        EXPECT_EQ(asked_.back(), c.target_disk);
        // Nothing written, nothing moved: no new snapshot nor archive, the world where it was.
        // (A restore checks the snapshot first, and notes that in the store beside the snapshots.)
        test::Tree root_after = tree_of(backup_root());
        root_after.erase(std::string(STORE_FILE_NAME));
        EXPECT_EQ(root_after, root_before);
        EXPECT_EQ(tree_of(world()), world_before);
        EXPECT_EQ(test::listing(world().parent_path()), std::vector<std::string>{"farm"});
    }
    EXPECT_EQ(api().load_config().value("analytics_saves", 0), 0);
}

TEST_F(FreeSpaceTest, FiguresCountWholeBlocksAndTheArchivesOwnBytes) {
    // Many small files of bytes that do not compress: 300 of 100 bytes.
    std::mt19937 random(7);
    std::uintmax_t bytes = 0;
    for (int i = 0; i < 300; ++i) {
        std::string noise(100, '\0');
        for (char& c : noise) c = static_cast<char>(random());
        test::write_file(world() / "db" / ("noise" + std::to_string(i)), noise);
        test::write_file(backup_root() / "Farm_2024_01_05_134502" / "db" / ("noise" + std::to_string(i)), noise);
        bytes += noise.size();
    }
    for (const auto& entry : fs::recursive_directory_iterator(world())) {
        bytes += entry.is_regular_file() ? entry.file_size() : 0;
    }
    std::uintmax_t free = 0;
    services_.free_space = [&](const fs::path&) { return free; };

    // Ten times the world's bytes is far from the room 300 files take in whole blocks.
    free = 10 * bytes;
    backup("Farm");
    std::string line = window_->events().at(1).text;
    EXPECT_TRUE(line.starts_with("Error: Not enough disk space: needs ")) << line;
    EXPECT_EQ(test::listing(backup_root()), std::vector<std::string>{"Farm_2024_01_05_134502"});

    // An archive of such files is bigger than they are; the estimate counts that, and is enough.
    const fs::path snapshot = backup_root() / "Farm_2024_01_05_134502";
    std::uintmax_t snapshot_bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(snapshot)) {
        snapshot_bytes += entry.is_regular_file() ? entry.file_size() : 0;
    }
    std::uintmax_t bound = archive_size_bound(list_archive_items(snapshot));
    EXPECT_GT(bound, snapshot_bytes * 3 / 2);
    for (std::uintmax_t room : {snapshot_bytes * 3 / 2, bound + allocation_unit(backup_root())}) {
        SCOPED_TRACE(room);
        new_window();
        free = room;
        api().export_mcworld("Farm_2024_01_05_134502");
        api().wait_for_jobs();
        const fs::path exported = backup_root() / "Farm_2024_01_05_134502.mcworld";
        if (room < bound) {
            EXPECT_TRUE(window_->events().at(1).text.starts_with("Export Error: Not enough disk space: needs "));
            EXPECT_FALSE(fs::exists(exported));
        } else {
            ASSERT_TRUE(fs::exists(exported)) << window_->events().at(1).text;
            EXPECT_LE(fs::file_size(exported), bound);
            EXPECT_GT(fs::file_size(exported), snapshot_bytes);
        }
    }
}

class FreeSpaceFigures : public test::JobTest {};

TEST_F(FreeSpaceFigures, ACopyNeedsWholeBlocksForEachFileAndFolderAndAShortDiskIsNamed) {
    const fs::path source = root() / "source";
    for (const char* name : {"a", "b", "c"}) test::write_file(source / name, "x");
    const TreePlan plan = plan_tree(source);
    const fs::path target = root() / "backups" / "not yet" / "snapshot";
    const std::uintmax_t unit = allocation_unit(root());
    struct Case {
        std::uintmax_t free;
        bool enough;
    };
    for (Case c : {Case{3, false}, Case{4 * unit - 1, false}, Case{4 * unit, true}}) {
        SCOPED_TRACE(c.free);
        free_space_ = [&](const fs::path&) { return c.free; };
        if (c.enough) {
            EXPECT_NO_THROW(require_free_space(job_context(), target, plan));
            continue;
        }
        try {
            require_free_space(job_context(), target, plan);
            ADD_FAILURE() << "no refusal";
        } catch (const std::runtime_error& refusal) {
            // The folder whose disk is short: the nearest that exists.
            EXPECT_TRUE(std::string(refusal.what()).ends_with(" free at " + utf8_of(root()))) << refusal.what();
        }
    }
}

}  // namespace
}  // namespace quarn
