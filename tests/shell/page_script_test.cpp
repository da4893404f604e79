#include "shell/page_script.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/api.h"
#include "core/json.h"
#include "platform/utf8_path.h"
#include "shell/dashboard_window.h"
#include "support/fakes.h"
#include "support/api_fixture.h"
#include "support/sandbox.h"
#include "support/status_lines.h"
#include "support/world_files.h"

namespace quarn {
namespace {

TEST(StatusScript, EscapesEveryCharacterThatCouldEndOrAlterTheLiteral) {
    struct Case {
        std::string message;
        std::string expected_literal;
    };
    const std::vector<Case> cases = {
        {"plain", "\"plain\""},
        {"it's \"quoted\"", "\"it's \\\"quoted\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"line\nbreak\r\n", "\"line\\nbreak\\r\\n\""},
        {"tab\tbell\x07", "\"tab\\tbell\\u0007\""},
        {"sep\xE2\x80\xA8para\xE2\x80\xA9", "\"sep\\u2028para\\u2029\""},
        {"</script><b>", "\"</script><b>\""},
    };
    for (const auto& c : cases) {
        // The colour token goes in by name and comes out wrapped, so "--danger" gives
        // "var(--danger)" and the page's style sheet decides the colour.
        EXPECT_EQ(status_script(c.message, "--danger"), "updateUIStatus(" + c.expected_literal + ", \"var(--danger)\")")
            << c.message;
        // The literal reads back as exactly the message.
        EXPECT_EQ(Json::parse(script_string_literal(c.message)).get<std::string>(), c.message);
    }
}

// Every web view shows the jobs' events through the same script text.
class ScriptRecordingWindow final : public DashboardWindow {
public:
    bool post_script(const std::string& script) override {
        // Noted before the answer is given, so a script that fails is still in the list. The one
        // failing call falls in the middle of what job_ended sends, which lets the test see
        // whether the rest follows.
        scripts.push_back(script);
        return script != "refreshArchivesUI()";
    }
    // Nothing is recorded here, so an event sent this way would be absent from the expected list.
    bool run_script(const std::string&) override { return false; }  // the events never wait
    bool show() override { return true; }
    bool hide() override { return true; }
    bool minimize() override { return true; }
    std::optional<std::vector<std::string>> pick_folder(const std::filesystem::path&) override { return std::nullopt; }
    void on_loaded(std::function<void()>) override {}
    void on_closing(std::function<bool()>) override {}

    std::vector<std::string> scripts;
};

TEST(DashboardWindowEvents, BecomeThePageScripts) {
    ScriptRecordingWindow window;
    window.status("Snapshot Saved & Synced!", "--success");
    EXPECT_TRUE(window.page_call("resetActions"));
    EXPECT_FALSE(window.page_call("refreshArchivesUI"));
    window.job_started("backup", "World \"1\"");
    // The numbers are bytes done, bytes in total, files done and files in total: 1536 of 4096
    // bytes, 2 of 7 files.
    window.progress("restore", "World_2024_01_05_144502", JobProgress{1536, 4096, 2, 7});
    // A succeeded backup refreshes the archives and the analytics and resets the actions before
    // jobEnded goes out. The refused export below changed nothing on disk to show, so it sends
    // just resetActions and jobEnded.
    window.job_ended("backup", "World \"1\"", JobOutcome::succeeded, "Removed 1 older snapshot.");
    window.job_ended("export", "W", JobOutcome::refused, "");
    // A failing page call (refreshArchivesUI here) stops none of the calls after it.
    EXPECT_EQ(window.scripts,
              (std::vector<std::string>{
                  "updateUIStatus(\"Snapshot Saved & Synced!\", \"var(--success)\")", "resetActions()",
                  "refreshArchivesUI()", "jobStarted(\"backup\", \"World \\\"1\\\"\")",
                  "jobProgress(\"restore\", \"World_2024_01_05_144502\", "
                  "{\"bytes_done\":1536,\"bytes_total\":4096,\"files_done\":2,\"files_total\":7})",
                  "refreshArchivesUI()", "loadAnalyticsUI()", "resetActions()",
                  "jobEnded(\"backup\", \"World \\\"1\\\"\", \"succeeded\", \"Removed 1 older snapshot.\")",
                  "resetActions()", "jobEnded(\"export\", \"W\", \"refused\", \"\")"}));
}

// A window that runs no script at all, as the Windows program's stand-in when there is no web
// view: it sees nothing of the page, and the jobs and the tray's backup work all the same.
class ScriptlessWindow final : public DashboardWindow {
public:
    bool run_script(const std::string& script) override {
        ++scripts;
        if (script.starts_with("jobEnded(")) ended.push_back(script);
        return false;
    }
    // Counted and failed like run_script, so the result does not depend on which of the two an
    // event uses.
    bool post_script(const std::string& script) override { return run_script(script); }
    bool show() override { return false; }
    bool hide() override { return false; }
    bool minimize() override { return false; }
    std::optional<std::vector<std::string>> pick_folder(const std::filesystem::path&) override { return std::nullopt; }
    void on_loaded(std::function<void()>) override {}
    void on_closing(std::function<bool()>) override {}

    // Atomic because scripts can come from a job's thread as well as the test's.
    std::atomic<int> scripts{0};
    std::vector<std::string> ended;  // the job threads write it one at a time, read after they ended
};

class ScriptlessWindowTest : public test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        // Set before the Api is made, so that its search for worlds stays inside the sandbox.
        env("LOCALAPPDATA", utf8_of(root() / "Local"));
        api_.emplace(test::test_services(std::make_shared<test::FakeClock>()));
        api_->attach_window(window_);
    }
    void TearDown() override {
        // The Api goes first, while the sandbox's folders and environment are still in place.
        api_.reset();
        SandboxTest::TearDown();
    }
    // A world where the program looks for the game's worlds.
    std::filesystem::path add_world(const std::string& name, const std::string& folder = "Ab1=") {
        // The folder's name and the world's name are separate: two worlds may share a name but not
        // a folder, which the test with two "Survival" worlds relies on.
        std::filesystem::path world = root() / "Local" / "Packages" / "Microsoft.MinecraftUWP_8wekyb3d8bbwe" /
                                      "LocalState" / "games" / "com.mojang" / "minecraftWorlds" / folder;
        test::write_world_files(world, name);
        return world;
    }
    std::vector<std::string> snapshots() const { return test::backup_listing(home() / "Documents" / "World_Backup"); }

    // Shared with the Api through attach_window, so the test can still read what was noted once
    // the jobs are over.
    std::shared_ptr<ScriptlessWindow> window_ = std::make_shared<ScriptlessWindow>();
    std::optional<Api> api_;
};

TEST_F(ScriptlessWindowTest, ABackupEndsSucceeded) {
    add_world("Sky Farm");
    // The scan ties the name "Sky Farm" to its folder before the backup asks for it by name.
    api_->scan_worlds();
    api_->trigger_backup("Sky Farm", "");
    api_->wait_for_jobs();
    EXPECT_EQ(snapshots().size(), 1u);
    // Nothing of it left the machine, which its detail says.
    EXPECT_EQ(window_->ended, std::vector<std::string>{"jobEnded(\"backup\", \"Sky Farm\", \"succeeded\", \"" +
                                                       test::saved_here_detail() + "\")"});
    // More than one script means the job went on after its first one had failed.
    EXPECT_GT(window_->scripts.load(), 1);
}

TEST_F(ScriptlessWindowTest, TheTraysManualBackupMakesASnapshotOfTheChosenWorldWithNoScanBefore) {
    add_world("Sky Farm");
    // Only the name is stored, with no target_world_folder, so the world must be found by name,
    // and without an earlier scan.
    api_->save_raw_config(Json{{"target_world", "Sky Farm"}, {"channel_id", ""}});
    api_->trigger_manual_backup();
    api_->wait_for_jobs();
    ASSERT_EQ(snapshots().size(), 1u);
    EXPECT_TRUE(snapshots()[0].starts_with("Sky Farm_")) << snapshots()[0];
    EXPECT_EQ(api_->load_config().value("analytics_saves", 0), 1);

    // No world chosen yet: the request is refused as the page's would be, and nothing is made.
    api_->save_raw_config(Json::object());
    // The snapshot from the first half is still there, so a count of 1 below means this request
    // added none.
    api_->trigger_manual_backup();
    api_->wait_for_jobs();
    EXPECT_EQ(snapshots().size(), 1u);
    EXPECT_EQ(window_->ended.back(), "jobEnded(\"backup\", \"\", \"refused\", \"\")");
}

TEST_F(ScriptlessWindowTest, TheTraysManualBackupGoesByTheChosenWorldsFolderNeverToAnotherOfItsName) {
    std::filesystem::path first = add_world("Survival", "AAAAAAAAAAA=");
    add_world("Survival", "BBBBBBBBBBB=");
    api_->scan_worlds();
    std::string chosen;
    // Both worlds are called "Survival", so the list's name for the first one is looked up by its
    // folder and not assumed.
    for (const auto& [name, folder] : api_->worlds_data()->entries()) {
        if (folder == first.string()) chosen = name;
    }
    ASSERT_FALSE(chosen.empty());
    // Saving the choice by name also stores that world's folder, and the tray's backup later goes
    // by the folder.
    api_->save_config("", false, "dark", true, 5, chosen);
    EXPECT_EQ(api_->load_config().value("target_world_folder", ""), first.string());
    // Deleted in the game: the next scan may give its name to the other world; the tray's backup makes nothing.
    std::filesystem::remove_all(first);
    api_->scan_worlds();
    api_->trigger_manual_backup();
    api_->wait_for_jobs();
    // Not even an empty backup folder is made, so the refusal comes before anything is written.
    EXPECT_FALSE(std::filesystem::exists(home() / "Documents" / "World_Backup"));
    EXPECT_EQ(window_->ended.back(), "jobEnded(\"backup\", \"\", \"refused\", \"\")");
}

TEST(BridgeMethodNames, EveryOperationThePageMayCallThenTheDragRequest) {
    const Json names = Json::parse(bridge_method_names());
    ASSERT_TRUE(names.is_array());
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), DRAG_REQUEST);
    EXPECT_NE(std::find(names.begin(), names.end(), "load_config"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "trigger_backup"), names.end());
    // A leading underscore marks a name that must not be offered to the page.
    for (const auto& name : names) EXPECT_FALSE(name.get<std::string>().starts_with("_")) << name;
}

}  // namespace
}  // namespace quarn
