#pragma once
// The export job through the bridge object, with the page's events recorded: for the export's tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/api_fixture.h"

namespace quarn::test {

class ExportJobTest : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        api();
    }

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
};

}  // namespace quarn::test
