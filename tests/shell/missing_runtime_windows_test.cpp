// What the program tells the user when the WebView2 runtime is missing or too old, and when.
#include <gtest/gtest.h>

#include "app/api.h"
#include "core/json.h"
#include "platform/utf8_path.h"
#include "shell/missing_runtime_webview2.h"
#include "support/api_fixture.h"
#include "support/fakes.h"
#include "support/sandbox.h"
#include "support/wait.h"

namespace quarn {
namespace {

TEST(MissingRuntime, TheNoticeSaysWhatIsMissingAndOffersTheDownload) {
    const RuntimeProblem missing{};
    EXPECT_EQ(missing.key(), "missing");
    EXPECT_NE(missing.message().find("not installed"), std::string::npos);
    const RuntimeProblem old{"90.0.818.66"};
    EXPECT_EQ(old.key(), "too old: 90.0.818.66");
    EXPECT_NE(old.message().find("90.0.818.66"), std::string::npos);
    EXPECT_NE(old.message().find(MINIMUM_RUNTIME_VERSION), std::string::npos);
    for (const auto& problem : {missing, old}) {
        EXPECT_NE(problem.message().find("keeps running"), std::string::npos);
        EXPECT_NE(problem.message().find("download page"), std::string::npos);
    }
}

TEST(MissingRuntime, TheUserIsToldOncePerProblem) {
    const RuntimeProblem missing{}, old{"90.0.818.66"}, older{"86.0.616.0"};
    struct Case {
        Json record;
        const RuntimeProblem& problem;
        bool due;
    };
    const Case cases[] = {
        {Json::object(), missing, true},
        {Json{{RUNTIME_NOTICE_KEY, "missing"}}, missing, false},
        {Json{{RUNTIME_NOTICE_KEY, "missing"}}, old, true},  // a new problem is told again
        {Json{{RUNTIME_NOTICE_KEY, "too old: 90.0.818.66"}}, old, false},
        {Json{{RUNTIME_NOTICE_KEY, "too old: 90.0.818.66"}}, older, true},
        {Json{{RUNTIME_NOTICE_KEY, true}}, missing, true},  // not one of ours
    };
    for (const auto& c : cases) {
        EXPECT_EQ(notice_is_due(c.record, c.problem), c.due) << c.record.dump() << " / " << c.problem.key();
    }
}

// Hands every event to the stand-in, whose every script fails, and notes how each job ended.
class OutcomeNotingWindow final : public Window {
public:
    explicit OutcomeNotingWindow(std::shared_ptr<DashboardWindow> stand_in) : stand_in_(std::move(stand_in)) {}
    void status(std::string_view message, std::string_view color_token) override {
        stand_in_->status(message, color_token);
    }
    bool page_call(std::string_view function_name) override { return stand_in_->page_call(function_name); }
    bool show() override { return stand_in_->show(); }
    bool hide() override { return stand_in_->hide(); }
    bool minimize() override { return stand_in_->minimize(); }
    std::optional<std::vector<std::string>> pick_folder() override { return stand_in_->pick_folder(); }

    std::vector<JobOutcome> ended;  // written by the job threads one at a time, read once they ended

protected:
    void show_job_ended(std::string_view, std::string_view, JobOutcome outcome, std::string_view) override {
        ended.push_back(outcome);
    }

private:
    std::shared_ptr<DashboardWindow> stand_in_;
};

// With no runtime the stand-in runs no script at all: jobs and the tray's backup work all the same.
class MissingRuntimeWindowTest : public test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        env("LOCALAPPDATA", utf8_of(root() / "Local"));
        api_ = std::make_shared<Api>(test::test_services(std::make_shared<test::FakeClock>()));
        // The user was told already, and Auto-Pilot is off: the stand-in shows no dialog.
        api_->save_raw_config(Json{{RUNTIME_NOTICE_KEY, "missing"}, {"target_world", "Sky Farm"}});
        window_ = missing_runtime_window(RuntimeProblem{}, api_);
        // Its start runs on a thread of its own, which holds the window until it has looked.
        EXPECT_TRUE(test::wait_until([&] { return window_.use_count() == 1; }));
        outcomes_ = std::make_shared<OutcomeNotingWindow>(window_);
        api_->attach_window(outcomes_);
        std::filesystem::path world = root() / "Local" / "Packages" / "Microsoft.MinecraftUWP_8wekyb3d8bbwe" /
                                      "LocalState" / "games" / "com.mojang" / "minecraftWorlds" / "Ab1=";
        test::write_file(world / "levelname.txt", "Sky Farm");
        test::write_file(world / "level.dat", std::string(4096, 'L'));
        test::write_file(world / "db" / "CURRENT", "MANIFEST-000001\n");
    }
    void TearDown() override {
        api_->wait_for_jobs();
        outcomes_.reset();
        window_.reset();
        api_.reset();
        SandboxTest::TearDown();
    }
    std::vector<std::string> snapshots() const { return test::backup_listing(home() / "Documents" / "World_Backup"); }

    std::shared_ptr<Api> api_;
    std::shared_ptr<DashboardWindow> window_;
    std::shared_ptr<OutcomeNotingWindow> outcomes_;
};

TEST_F(MissingRuntimeWindowTest, ABackupSucceedsAndTheTraysManualBackupMakesASnapshot) {
    EXPECT_FALSE(window_->run_script("resetActions()"));
    api_->trigger_manual_backup();  // no page has scanned: the program looks for the world itself
    api_->wait_for_jobs();
    ASSERT_EQ(snapshots().size(), 1u);
    EXPECT_TRUE(snapshots()[0].starts_with("Sky Farm_")) << snapshots()[0];
    EXPECT_EQ(api_->load_config().value("analytics_saves", 0), 1);
    EXPECT_EQ(outcomes_->ended, std::vector<JobOutcome>{JobOutcome::succeeded});

    test::FakeClock* clock = static_cast<test::FakeClock*>(api_->services().clock.get());
    clock->advance(1);
    api_->trigger_backup("Sky Farm", "");
    api_->wait_for_jobs();
    EXPECT_EQ(snapshots().size(), 2u);
    EXPECT_EQ(api_->load_config().value("analytics_saves", 0), 2);
    EXPECT_EQ(outcomes_->ended, (std::vector<JobOutcome>{JobOutcome::succeeded, JobOutcome::succeeded}));
}

}  // namespace
}  // namespace quarn
