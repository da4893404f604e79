// The jobs called on their own, as any front may call them: each returns how it ended and tells its
// context what it made, with nothing but the context to work with.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "snapshots/backup_job.h"
#include "snapshots/catalogue.h"
#include "snapshots/export_job.h"
#include "snapshots/restore_job.h"
#include "support/job_fixture.h"
#include "support/world_files.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::PageEvent;

// Publishes a single world, "Farm", and lets each test call a job function directly, so the
// outcome is checked as a return value with no wait for a worker.
class JobsCalledDirectly : public test::JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        test::write_world_files(world(), "Farm");
        // Published only after its files are written, so the table entry points at a folder that
        // already holds a world.
        publish_world("Farm", world());
    }
    fs::path world() const { return root() / "worlds" / "farm"; }
};

TEST_F(JobsCalledDirectly, ABackupTellsTheContextOfItsSnapshotAndItsProgress) {
    EXPECT_EQ(run_backup_job(job_context(), "Farm", "chan"), JobOutcome::succeeded);
    // Compares the whole list, so an extra, missing or reordered status line fails too.
    EXPECT_EQ(window_->statuses(), (std::vector<std::string>{test::BACKUP_STARTED.text, test::BACKUP_SYNCED.text}));
    EXPECT_EQ(list_archives(backup_root()).size(), 1u);
    // Must stop the test on a wrong count, because the next lines index the first notice.
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0].world_name, "Farm");
    EXPECT_EQ(notices_[0].channel_id, "chan");
    ASSERT_FALSE(progress_.empty());
    // Without this, the file counts below would also match at 0 of 0.
    EXPECT_GT(progress_.back().files_total, 0u);
    EXPECT_EQ(progress_.back().files_done, progress_.back().files_total);
    EXPECT_EQ(progress_.back().bytes_done, progress_.back().bytes_total);
    EXPECT_EQ(settings_->load_config().at("analytics_saves"), 1);
}

TEST_F(JobsCalledDirectly, EachJobReturnsHowItEnded) {
    ASSERT_EQ(run_backup_job(job_context(), "Farm", ""), JobOutcome::succeeded);
    // The backup picks its own name, so it is read back here for the export and restore cases.
    const std::string snapshot = list_archives(backup_root()).front().name;
    struct Case {
        const char* what;
        // Deferred, so job_context() is evaluated inside the loop, after new_window() has run for
        // that case.
        std::function<JobOutcome()> run;
        JobOutcome outcome;
        PageEvent first;  // the job's start line
    };
    const std::vector<Case> cases = {
        {"a backup of a world the table does not list", [&] { return run_backup_job(job_context(), "Gone", ""); },
         JobOutcome::failed, test::BACKUP_STARTED},
        {"an export", [&] { return run_export_job(job_context(), snapshot); }, JobOutcome::succeeded,
         test::EXPORT_STARTED},
        {"an export of no snapshot", [&] { return run_export_job(job_context(), "Missing_2024_01_05_134502"); },
         JobOutcome::failed, test::EXPORT_STARTED},
        {"a restore while the game runs",
         [&] {
             game_running_ = [] { return true; };
             JobOutcome outcome = run_restore_job(job_context(), snapshot);
             // Put back before returning; otherwise the next case, a restore expected to succeed,
             // would still see a running game.
             game_running_ = [] { return false; };
             return outcome;
         },
         JobOutcome::refused, test::RESTORE_STARTED},
        {"a restore", [&] { return run_restore_job(job_context(), snapshot); }, JobOutcome::succeeded,
         test::RESTORE_STARTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh window per case makes the first event this job's own start line, not an earlier
        // job's.
        new_window();
        EXPECT_EQ(c.run(), c.outcome);
        ASSERT_FALSE(window_->events().empty());
        EXPECT_EQ(window_->events().front(), c.first);
    }
    // The successful export leaves its file beside the snapshot; the failed one must leave none
    // under its name.
    EXPECT_TRUE(fs::exists(backup_root() / (snapshot + ".mcworld")));
    EXPECT_FALSE(fs::exists(backup_root() / "Missing_2024_01_05_134502.mcworld"));
}

}  // namespace
}  // namespace quarn
