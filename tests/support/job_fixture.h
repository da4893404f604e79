#pragma once
// A sandbox in which a test calls one job directly, on its own thread, with no bridge object: the
// job works with the sandbox's settings and locks, a fake clock, the worlds of table_, and a page
// that records what it receives.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "core/job_context.h"
#include "core/job_locks.h"
#include "core/settings_store.h"
#include "core/status_channel.h"
#include "core/world_table.h"
#include "support/fakes.h"
#include "support/sandbox.h"
#include "support/status_lines.h"

namespace quarn::test {

class JobTest : public SandboxTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // What the next job works with, made of the fields below as they are now. The context refers
    // to them, so it lives no longer than the test.
    JobContext job_context();
    // A new window for the page, so that its events are only what comes next.
    void new_window();
    // Lists a world folder under its display name.
    void publish_world(const std::string& display_name, const std::filesystem::path& folder);
    // The default backup root in the sandbox.
    std::filesystem::path backup_root() const { return home() / "Documents" / "World_Backup"; }

    FakeClock clock_;
    std::shared_ptr<RecordingWindow> window_ = std::make_shared<RecordingWindow>();
    std::shared_ptr<PageEvents> receiver_;  // hears the job instead of window_ when set
    StatusChannel events_{[this] { return receiver_ ? receiver_ : std::shared_ptr<PageEvents>(window_); }};
    std::optional<SettingsStore> settings_;
    std::optional<JobLocks> locks_;
    WorldTable table_;
    std::function<bool()> game_running_ = [] { return false; };
    std::vector<SnapshotNotice> notices_;  // what the job told the gateway
    std::vector<JobProgress> progress_;    // the job's figures, in order
    std::vector<std::string> details_;     // what the job added below its last status line
    // Bytes free on a path's disk; empty: unchecked.
    std::function<std::uintmax_t(const std::filesystem::path&)> free_space_;
    std::stop_source stop_;  // the program's end, as the job sees it
};

}  // namespace quarn::test
