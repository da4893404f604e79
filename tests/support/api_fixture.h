#pragma once
// A sandbox with the bridge object under test: a fake clock, a window that records what the page
// receives, and the worlds the test publishes.
#include <filesystem>
#include <memory>
#include <string>

#include "app/api.h"
#include "support/fakes.h"
#include "support/sandbox.h"
#include "support/status_lines.h"

namespace quarn::test {

// Services for an Api under test: locations from the sandbox environment, the given clock,
// no network, no file manager, and a game that is not running.
ApiServices test_services(std::shared_ptr<Clock> clock);

class ApiTest : public SandboxTest {
protected:
    void SetUp() override;
    // Ends the Api before the sandbox goes: it waits for every job.
    void TearDown() override;

    // The Api, made from services_ at its first use, with window_ attached (unless
    // attach_window_ says not to) and table_ published.
    Api& api();
    // Ends the Api, waiting for its jobs; the next api() makes a new one from services_ as they are then.
    void end_api() { api_.reset(); }
    // Ends the Api and starts the next one as the first: a new clock and a new window.
    void start_afresh();
    // A new window for the Api, so that its events are only what comes next.
    void new_window();
    // Lists a world folder under its display name, for the Api now and for any made later.
    void publish_world(const std::string& display_name, const std::filesystem::path& folder);
    // Starts a backup as the page does and waits for it to end.
    void backup(const std::string& world_name, const std::string& channel_id = "");
    // The default backup root in the sandbox.
    std::filesystem::path backup_root() const { return home() / "Documents" / "World_Backup"; }

    std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
    std::shared_ptr<RecordingWindow> window_ = std::make_shared<RecordingWindow>();
    ApiServices services_;  // test_services(clock_) once the sandbox is set up
    WorldTable table_;
    bool attach_window_ = true;
    std::unique_ptr<Api> api_;
};

}  // namespace quarn::test
