/*
 * Sets up what a job works with inside the sandbox and bundles it into a JobContext whose
 * callbacks write back into the fixture's vectors for the test to inspect. job_context()
 * dereferences settings_ and locks_, so it may be called only between SetUp and TearDown.
 */
#include "support/job_fixture.h"

#include "notify/gateway_notifier.h"
#include "platform/utf8_path.h"

namespace quarn::test {

void JobTest::SetUp() {
    SandboxTest::SetUp();
    // After the sandbox's environment is in place: the locations come from it.
    settings_.emplace(locations());
    locks_.emplace(locations().config_dir / "locks");
}

// Undoes SetUp in reverse, so the locks and settings go while the sandbox is still there.
void JobTest::TearDown() {
    locks_.reset();
    settings_.reset();
    SandboxTest::TearDown();
}

JobContext JobTest::job_context() {
    // Each call of worlds copies table_, so a later publish_world does not alter a table the job
    // already holds.
    return JobContext{
        .events = events_,
        .clock = clock_,
        .stop = stop_.get_token(),
        .settings = *settings_,
        .locks = *locks_,
        .worlds = [this] { return std::make_shared<const WorldTable>(table_); },
        .game_running = [this] { return game_running_(); },
        .notify =
            [this](const SnapshotNotice& notice) {
                // As a build with a gateway: told when a channel is known.
                notices_.push_back(notice);
                // An empty channel answers false, though the notice is recorded either way.
                return !notification_channel(notice.record, notice.channel_id).empty();
            },
        .progress = [this](const JobProgress& figures) { progress_.push_back(figures); },
        .detail = [this](const std::string& text) { details_.push_back(text); },
        .free_space = free_space_,
    };
}

void JobTest::new_window() { window_ = std::make_shared<RecordingWindow>(); }

void JobTest::publish_world(const std::string& display_name, const std::filesystem::path& folder) {
    table_.store(display_name, utf8_of(folder));
}

}  // namespace quarn::test
