#pragma once
// The export job through the bridge object, with the page's events recorded: for the export's tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/api.h"
#include "support/fakes.h"
#include "support/sandbox.h"

namespace quarn::test {

inline const PageEvent EXPORT_STARTED = status_event("Compiling .mcworld file... Please wait.", "--warning");
inline PageEvent exported(const std::string& folder_name) {
    return status_event(folder_name + ".mcworld successfully exported to backup folder!", "--success");
}
inline const PageEvent EXPORT_RESET = call_event("resetActions");

inline PageEvent export_error(const std::string& text) { return status_event("Export Error: " + text, "--danger"); }

class ExportJobTest : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        api_.emplace(test_services(std::make_shared<FakeClock>()));
        window_ = std::make_shared<RecordingWindow>();
        api_->attach_window(window_);
    }
    void TearDown() override {
        api_.reset();
        SandboxTest::TearDown();
    }

    std::filesystem::path backup_root() const { return home() / "Documents" / "World_Backup"; }

    // Runs one export as the page starts it and waits for it to end.
    std::vector<PageEvent> export_and_wait(const std::string& folder_name) {
        std::size_t before = window_->events().size();
        api_->export_mcworld(folder_name);
        api_->wait_for_jobs();
        std::vector<PageEvent> events = window_->events();
        return {events.begin() + static_cast<std::ptrdiff_t>(before), events.end()};
    }

    // Every entry below a folder, with each file's bytes, to show that nothing changed.
    static std::map<std::string, std::string> tree_of(const std::filesystem::path& folder) {
        std::map<std::string, std::string> tree;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            std::string name = entry.path().lexically_relative(folder).generic_string();
            if (entry.is_symlink()) {
                tree[name] = "(link to " + std::filesystem::read_symlink(entry.path()).string() + ")";
            } else {
                tree[name] = entry.is_regular_file() ? read_file(entry.path()) : "(folder)";
            }
        }
        return tree;
    }

    std::optional<Api> api_;
    std::shared_ptr<RecordingWindow> window_;
};

}  // namespace quarn::test
