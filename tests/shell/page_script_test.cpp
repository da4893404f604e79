#include "shell/page_script.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/json.h"
#include "shell/dashboard_window.h"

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
        scripts.push_back(script);
        return script != "refreshArchivesUI()";
    }
    bool run_script(const std::string&) override { return false; }  // the events never wait
    bool show() override { return true; }
    bool hide() override { return true; }
    bool minimize() override { return true; }
    std::optional<std::vector<std::string>> pick_folder() override { return std::nullopt; }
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
    window.progress("restore", "World_2024_01_05_144502", JobProgress{1536, 4096, 2, 7});
    window.job_ended("backup", "World \"1\"", JobOutcome::succeeded);
    window.job_ended("export", "W", JobOutcome::refused);
    EXPECT_EQ(window.scripts, (std::vector<std::string>{
                                  "updateUIStatus(\"Snapshot Saved & Synced!\", \"var(--success)\")", "resetActions()",
                                  "refreshArchivesUI()", "jobStarted(\"backup\", \"World \\\"1\\\"\")",
                                  "jobProgress(\"restore\", \"World_2024_01_05_144502\", "
                                  "{\"bytes_done\":1536,\"bytes_total\":4096,\"files_done\":2,\"files_total\":7})",
                                  "jobEnded(\"backup\", \"World \\\"1\\\"\", \"succeeded\")",
                                  "jobEnded(\"export\", \"W\", \"refused\")"}));
}

TEST(BridgeMethodNames, EveryOperationThePageMayCallThenTheDragRequest) {
    const Json names = Json::parse(bridge_method_names());
    ASSERT_TRUE(names.is_array());
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), DRAG_REQUEST);
    EXPECT_NE(std::find(names.begin(), names.end(), "load_config"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "trigger_backup"), names.end());
    for (const auto& name : names) EXPECT_FALSE(name.get<std::string>().starts_with("_")) << name;
}

}  // namespace
}  // namespace quarn
