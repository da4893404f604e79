// The start-up steps of a real process under Windows: autostart in the per-user Run key and the
// wake-up of the running copy by a later one.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/settings_store.h"
#include "shell/autostart.h"
#include "support/child_process.h"
#include "support/loopback.h"
#include "support/run_key_windows.h"
#include "support/run_program.h"
#include "support/sandbox.h"
#include "support/wait.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

using test::make_run_key;
using test::remove_run_value;
using test::run_key_exists;
using test::run_value;

// Each test has a Run key without the value, its own wake-up port and a report file; the key is
// put back (empty of the value) afterwards.
class StartupProbe : public test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        make_run_key();
        remove_run_value();
        port_number_ = test::free_loopback_port();
        port_.emplace("QUARN_WAKEUP_PORT", std::to_string(port_number_));
    }
    void TearDown() override {
        remove_run_value();
        make_run_key();
        port_.reset();
        SandboxTest::TearDown();
    }

    // A copy of the probe in an installed layout (bin/ beside share/quarn-backup-tavorin/).
    fs::path installed_probe() {
        fs::path prefix = root() / "prefix";
        test::write_file(prefix / "share" / "quarn-backup-tavorin" / "index.html", "<html>");
        fs::create_directories(prefix / "bin");
        fs::copy_file(QUARN_STARTUP_PROBE_PATH, prefix / "bin" / "quarn-backup-tavorin.exe");
        return prefix / "bin" / "quarn-backup-tavorin.exe";
    }
    fs::path report() const { return root() / "report.txt"; }
    std::string reported() const { return fs::exists(report()) ? test::read_file(report()) : ""; }
    bool wait_for_claim() const {
        return test::wait_until([this] { return reported().find("claimed") != std::string::npos; },
                                std::chrono::seconds(30));
    }
    test::ChildProcess start(const fs::path& program) {
        return test::ChildProcess(program, {program.string(), report().string()});
    }

    std::optional<test::ScopedEnv> port_;
    std::uint16_t port_number_ = 0;
};

TEST_F(StartupProbe, TheInstalledProgramRegistersItsOwnPathToStartHidden) {
    fs::path program = installed_probe();
    auto probe = start(program);
    ASSERT_TRUE(wait_for_claim()) << reported();
    std::optional<std::wstring> value = run_value();
    ASSERT_TRUE(value.has_value());
    // "\"<full path>\" --autostart", with the path as the system spells it.
    ASSERT_GE(value->size(), 2u);
    ASSERT_EQ(value->front(), L'"');
    std::size_t closing = value->find(L'"', 1);
    ASSERT_NE(closing, std::wstring::npos);
    EXPECT_EQ(value->substr(closing), L"\" --autostart");
    fs::path registered = value->substr(1, closing - 1);
    EXPECT_TRUE(registered.is_absolute()) << registered.string();
    EXPECT_TRUE(fs::equivalent(registered, program)) << registered.string();
}

TEST_F(StartupProbe, WithTheStartAtLogOnSwitchOffTheInstalledProgramRemovesItsValue) {
    fs::path program = installed_probe();
    env("LOCALAPPDATA", (root() / "LocalAppData").string());
    test::write_file(root() / "LocalAppData" / "QUARN_Backup_Tavorin" / "config.json",
                     settings_file_text(Json{{"start_at_log_on", false}}));
    register_autostart(program);
    ASSERT_TRUE(run_value().has_value());
    auto probe = start(program);
    ASSERT_TRUE(wait_for_claim()) << reported();
    EXPECT_EQ(run_value(), std::nullopt);
}

TEST_F(StartupProbe, ADevelopmentRunWritesNoValue) {
    auto probe = start(QUARN_STARTUP_PROBE_PATH);
    ASSERT_TRUE(wait_for_claim()) << reported();
    EXPECT_EQ(run_value(), std::nullopt);
}

TEST_F(StartupProbe, AMissingRunKeyIsNotCreated) {
    test::remove_run_key();
    auto probe = start(installed_probe());
    ASSERT_TRUE(wait_for_claim()) << reported();
    EXPECT_FALSE(run_key_exists());
}

TEST_F(StartupProbe, ALaterCopyWakesTheRunningOneAndEnds) {
    auto first = start(QUARN_STARTUP_PROBE_PATH);
    ASSERT_TRUE(wait_for_claim()) << reported();
    test::ProgramRun second = test::run_program({QUARN_STARTUP_PROBE_PATH, report().string()});
    EXPECT_EQ(second.exit_code, 0) << second.output;
    EXPECT_TRUE(test::wait_until([&] { return reported() == "claimed\nwoken\n"; }, std::chrono::seconds(30)))
        << reported();
    // And again: the listener goes on after a wake-up.
    EXPECT_EQ(test::run_program({QUARN_STARTUP_PROBE_PATH, report().string()}).exit_code, 0);
    EXPECT_TRUE(test::wait_until([&] { return reported() == "claimed\nwoken\nwoken\n"; }, std::chrono::seconds(30)))
        << reported();
}

TEST_F(StartupProbe, APortHeldByAnotherProgramIsNoRunningCopy) {
    // Another program holds the port, on every address as many servers do.
    test::PlainListener other(port_number_, true);
    auto first = start(QUARN_STARTUP_PROBE_PATH);
    ASSERT_TRUE(
        test::wait_until([this] { return reported() == "claimed without the port\n"; }, std::chrono::seconds(30)))
        << reported();
    // A later copy finds the running one where it wrote down its port, and wakes it.
    test::ProgramRun second = test::run_program({QUARN_STARTUP_PROBE_PATH, report().string()});
    EXPECT_EQ(second.exit_code, 0) << second.output;
    EXPECT_TRUE(
        test::wait_until([&] { return reported() == "claimed without the port\nwoken\n"; }, std::chrono::seconds(30)))
        << reported();
}

}  // namespace
}  // namespace quarn
