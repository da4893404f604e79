// The page hears of every job whoever started it: its start, its progress and its end, in order.
#include <gtest/gtest.h>

#include "snapshots/catalogue.h"
#include "support/api_fixture.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::JobNews;
using test::write_file;

class JobNewsTest : public test::ApiTest {
protected:
    // Lays out four files of fixed sizes and publishes them under the name the jobs ask for. The
    // expected totals are summed from these sizes, so change both together.
    void add_world(const std::string& name) {
        fs::path world = root() / "worlds" / name;
        write_file(world / "levelname.txt", name);
        write_file(world / "level.dat", std::string(4096, 'L'));
        write_file(world / "db" / "000005.ldb", std::string(300'000, 'd'));
        write_file(world / "db" / "CURRENT", "MANIFEST-000001\n");
        publish_world(name, world);
    }
};

TEST_F(JobNewsTest, BackupAndRestoreSayTheyStartedThenReportTheWholeCopyThenEnd) {
    add_world("My World");
    // 4096 for level.dat, 8 for "My World" in levelname.txt, 300,000 for the .ldb and 16 for
    // CURRENT: 304,120 bytes in four files, done equal to total.
    const JobProgress whole{4096 + 8 + 300'000 + 16, 4096 + 8 + 300'000 + 16, 4, 4};
    api().trigger_backup("My World", "");
    api().wait_for_jobs();
    std::vector<JobNews> news = window_->news();
    // Only the first and last news are pinned; how many progress reports come between them is left
    // open.
    ASSERT_GE(news.size(), 2u);
    EXPECT_EQ(news.front(), (JobNews{"backup", "My World", std::nullopt}));
    EXPECT_EQ(news.back(), (JobNews{"backup", "My World", whole}));
    EXPECT_EQ(window_->endings(), (std::vector<test::JobEnding>{{"backup", "My World", JobOutcome::succeeded}}));

    std::string snapshot = list_archives(api().settings().get_active_backup_dir()).front().name;
    api().restore_anyway(snapshot, false);  // the world's database is no whole one
    api().wait_for_jobs();
    news = window_->news();
    // The list still holds the backup's news, so the restore's start is searched for instead of
    // taken from the front.
    auto restore_start = std::find(news.begin(), news.end(), JobNews{"restore", snapshot, std::nullopt});
    ASSERT_NE(restore_start, news.end());
    EXPECT_EQ(news.back(), (JobNews{"restore", snapshot, whole}));
    EXPECT_EQ(window_->endings().back(), (test::JobEnding{"restore", snapshot, JobOutcome::succeeded}));
}

TEST_F(JobNewsTest, ARefusedBackupStillStartsAndEndsOnce) {
    api().trigger_backup("Nowhere", "");
    api().wait_for_jobs();
    // No world was published, so the start carries no progress and the single ending is a refusal.
    EXPECT_EQ(window_->news(), (std::vector<JobNews>{{"backup", "Nowhere", std::nullopt}}));
    EXPECT_EQ(window_->endings(), (std::vector<test::JobEnding>{{"backup", "Nowhere", JobOutcome::refused}}));
}

}  // namespace
}  // namespace quarn
