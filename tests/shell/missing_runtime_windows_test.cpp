// What the program tells the user when the WebView2 runtime is missing, too old or failing, and when;
// and the dashboard window without a runtime, whose every script fails.
#include <gtest/gtest.h>

#include "app/api.h"
#include "core/json.h"
#include "platform/utf8_path.h"
#include "shell/dashboard_window.h"
#include "shell/missing_runtime_webview2.h"
#include "support/api_fixture.h"
#include "support/fakes.h"
#include "support/sandbox.h"
#include "support/wait.h"

namespace quarn {
namespace {

TEST(MissingRuntime, TheNoticeSaysWhatIsWrongAndOffersTheDownload) {
    const RuntimeProblem missing{};
    EXPECT_EQ(missing.key(), "missing");
    EXPECT_NE(missing.message().find("not installed"), std::string::npos);
    const RuntimeProblem old = runtime_too_old("90.0.818.66");
    EXPECT_EQ(old.key(), "too old: 90.0.818.66");
    EXPECT_NE(old.message().find("90.0.818.66"), std::string::npos);
    EXPECT_NE(old.message().find(MINIMUM_RUNTIME_VERSION), std::string::npos);
    const std::filesystem::path folder = "C:\\Users\\Ann\\AppData\\Local\\QUARN_Backup_Tavorin\\WebView2";
    const RuntimeProblem refused = view_failure(static_cast<long>(0x80070005UL), ViewStep::environment, folder);
    EXPECT_EQ(refused.key(), "failed: 0x80070005");
    const RuntimeProblem full = view_failure(static_cast<long>(0x80070070UL), ViewStep::controller, folder);
    const RuntimeProblem crashing = view_failure(static_cast<long>(0x80004005UL), ViewStep::recovery, folder);
    struct Case {
        const RuntimeProblem& problem;
        std::vector<std::string> pieces;
    };
    for (const Case& c : {Case{refused, {"0x80070005", "while starting", "refused", utf8_of(folder)}},
                          Case{full, {"0x80070070", "making the dashboard's view", "is full", utf8_of(folder)}},
                          Case{crashing, {"0x80004005", "kept stopping"}}}) {
        for (const auto& piece : c.pieces) EXPECT_NE(c.problem.message().find(piece), std::string::npos) << piece;
    }
    for (const auto& problem : {missing, old, refused, full, crashing}) {
        EXPECT_NE(problem.message().find("keeps running"), std::string::npos);
        EXPECT_NE(problem.message().find("download page"), std::string::npos);
        // It says that asking for the dashboard again tries again, and when it did.
        EXPECT_NE(problem.message().find("\"Open Dashboard\""), std::string::npos);
        EXPECT_EQ(problem.message().find("looked for again"), std::string::npos);
        EXPECT_NE(problem.message(true).find("looked for again"), std::string::npos);
    }
}

TEST(MissingRuntime, TheUserIsToldOncePerProblem) {
    const RuntimeProblem missing{}, old = runtime_too_old("90.0.818.66"), older = runtime_too_old("86.0.616.0");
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
    std::optional<std::vector<std::string>> pick_folder(const std::filesystem::path& start) override {
        return stand_in_->pick_folder(start);
    }

    std::vector<JobOutcome> ended;  // written by the job threads one at a time, read once they ended

protected:
    void show_job_ended(std::string_view, std::string_view, JobOutcome outcome, std::string_view) override {
        ended.push_back(outcome);
    }

private:
    std::shared_ptr<DashboardWindow> stand_in_;
};

// With no runtime the window runs no script at all: jobs and the tray's backup work all the same.
class MissingRuntimeWindowTest : public test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        env("LOCALAPPDATA", utf8_of(root() / "Local"));
        // A runtime folder with nothing in it: the loader finds no runtime.
        std::filesystem::create_directories(root() / "no-runtime");
        env("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", utf8_of(root() / "no-runtime"));
        api_ = std::make_shared<Api>(test::test_services(std::make_shared<test::FakeClock>()));
        // The user was told already, and Auto-Pilot is off: the window shows no dialog.
        api_->save_raw_config(Json{{RUNTIME_NOTICE_KEY, "missing"}, {"target_world", "Sky Farm"}});
        DashboardWindowOptions options;
        options.page = root() / "index.html";
        window_ = create_dashboard_window(options, api_);
        // What it does without a view runs on threads of their own, which hold the window until done.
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
