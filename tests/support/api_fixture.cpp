/*
 * Builds the Api lazily, so a test can change services_, table_ or attach_window_ before the first
 * api() call. Later changes to the window or the worlds go into the members first and then to a
 * living Api, so one made afterwards starts with them too.
 */
#include "support/api_fixture.h"

#include "platform/utf8_path.h"

namespace quarn::test {

ApiServices test_services(std::shared_ptr<Clock> clock) {
    ApiServices services;
    services.locations = Locations::from_environment();
    services.clock = std::move(clock);
    services.game_probe = [] { return false; };
    services.open_folder = [](const std::filesystem::path&) { return true; };
    return services;
}

void ApiTest::SetUp() {
    SandboxTest::SetUp();
    // After the sandbox's environment is in place: the locations come from it.
    services_ = test_services(clock_);
}

void ApiTest::TearDown() {
    // The Api goes while the sandbox's folders and environment still stand.
    api_.reset();
    SandboxTest::TearDown();
}

Api& ApiTest::api() {
    if (!api_) {
        api_ = std::make_unique<Api>(services_);
        if (attach_window_) api_->attach_window(window_);
        api_->publish_worlds(table_);
    }
    return *api_;
}

// Only the clock and the window are replaced; table_ and the other services carry over to the next
// Api.
void ApiTest::start_afresh() {
    api_.reset();
    clock_ = std::make_shared<FakeClock>();
    services_.clock = clock_;
    window_ = std::make_shared<RecordingWindow>();
}

void ApiTest::new_window() {
    window_ = std::make_shared<RecordingWindow>();
    if (api_) api_->attach_window(window_);
}

void ApiTest::publish_world(const std::string& display_name, const std::filesystem::path& folder) {
    table_.store(display_name, utf8_of(folder));
    if (api_) api_->publish_worlds(table_);
}

void ApiTest::backup(const std::string& world_name, const std::string& channel_id) {
    // The trigger only starts the job; without the wait a test could look at the backup before it
    // is finished.
    api().trigger_backup(world_name, channel_id);
    api().wait_for_jobs();
}

}  // namespace quarn::test
