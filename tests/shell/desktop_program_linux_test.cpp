// The real desktop program under Xvfb with a private session bus: start-up, the window, the page
// bridge, the single instance and the wake-up port.
#include <gtest/gtest.h>
#include <unistd.h>

#include "shell/autostart_xdg.h"
#include "support/desktop_program.h"
#include "support/loopback.h"
#include "support/wait.h"

namespace quarn::test {
namespace {

using namespace std::chrono_literals;

class DesktopProgram : public DesktopProgramTest {
protected:
    // The window stays hidden: waits out the load and the show's delay, with a margin.
    void expect_stays_hidden() {
        ASSERT_TRUE(wait_for_page_load()) << "the page never loaded";
        EXPECT_FALSE(wait_for_window(true, 1s)) << "the window was shown";
    }
    bool shown() {
        auto window = dashboard();
        return window && window->viewable;
    }
    // The colour the window shows where the page paints nothing, once it has painted.
    bool shows_background(const XWindows::Info& window, std::uint32_t colour) {
        return wait_until([&] { return x().colour_at(window.x + 700, window.y + 580) == colour; }, 5s);
    }
};

TEST_F(DesktopProgram, ShowsItsFixedFramelessWindowAfterTheLoad) {
    auto started = std::chrono::steady_clock::now();
    auto program = start_program();
    auto window = wait_for_window(true);
    ASSERT_TRUE(window);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(window->width, 750);
    EXPECT_EQ(window->height, 600);
    EXPECT_TRUE(window->undecorated);
    EXPECT_TRUE(window->fixed_size);
    // The dark theme's background where the page paints nothing.
    EXPECT_TRUE(shows_background(*window, 0x121212));

    // A development run registers nothing for the log-on.
    EXPECT_FALSE(std::filesystem::exists(home() / ".config/autostart/QUARN_Backup_Tavorin.desktop"));
    // The boot page and the icon copy sit in the settings folder.
    EXPECT_TRUE(std::filesystem::exists(settings_folder() / "index_boot.html"));
    EXPECT_EQ(read_file(settings_folder() / "logo.ico"), read_file(resources() / "logo.ico"));

    // Figures for the record: start to shown, and the memory of the program's processes.
    ASSERT_TRUE(wait_for_page_load());
    long total = 0;
    std::string parts;
    for (pid_t pid : process_tree(program->pid())) {
        long pss = pss_kb(pid);
        total += pss;
        parts += " " + process_name(pid) + "=" + std::to_string(pss / 1024) + "MB";
    }
    RecordProperty("start_to_shown_ms", static_cast<int>(seconds * 1000));
    RecordProperty("pss_total_kb", static_cast<int>(total));
    std::cout << "start to shown: " << seconds << " s; PSS " << total / 1024 << " MB:" << parts << "\n";
}

TEST_F(DesktopProgram, OnlyTheExactAutostartArgumentKeepsTheWindowHidden) {
    {
        auto program = start_program({"--autostart"});
        expect_stays_hidden();
    }
    for (std::string argument : {"--Autostart", "--autostart=1"}) {
        std::filesystem::remove(settings_folder() / "config.json");
        auto program = start_program({argument});
        EXPECT_TRUE(wait_for_window(true)) << argument;
    }
}

TEST_F(DesktopProgram, TheLightThemeReachesThePageAndTheBackground) {
    write_settings(Json{{"theme", "light"}});
    auto program = start_program();
    auto window = wait_for_window(true);
    ASSERT_TRUE(window);
    auto loaded = wait_for_page_load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ((*loaded)["loaded"]["theme"], "light");
    EXPECT_TRUE(shows_background(*window, 0xe5e7eb));
}

TEST_F(DesktopProgram, ASettingsFileNestedTooDeepReadsAsDefaults) {
    const std::size_t depth = 50'000;
    write_file(settings_folder() / "config.json",
               "{\"theme\": \"light\", \"x\":" + std::string(depth, '[') + std::string(depth, ']') + "}");
    auto program = start_program({"--autostart"});
    auto loaded = wait_for_page_load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ((*loaded)["loaded"]["theme"], "dark");
    EXPECT_EQ((*loaded)["smart_storage"], 5);  // the page's report went onto the defaults
    EXPECT_TRUE(program->running());
}

TEST_F(DesktopProgram, ASecondStartWakesTheFirstAndEndsAtOnce) {
    auto first = start_program({"--autostart"});
    expect_stays_hidden();

    // The later copy ends during start-up, before the steps that follow the claim of the port:
    // it writes no boot page. (How fast it ends depends on the machine's load, so no clock.)
    std::filesystem::remove(settings_folder() / "index_boot.html");
    auto second = start_program();
    EXPECT_EQ(second->wait_exit(20s), 0);
    EXPECT_FALSE(std::filesystem::exists(settings_folder() / "index_boot.html"));
    EXPECT_TRUE(wait_for_window(true));
    EXPECT_EQ(x().titled("QUARN Backup Tavorin 2.0").size(), 1u) << "the later copy made a window";
    EXPECT_TRUE(first->running());
}

TEST_F(DesktopProgram, APortHeldByAnotherProgramIsNoRunningCopy) {
    // Another program holds the wake-up port, on every address as many servers do.
    PlainListener other(port(), true);
    auto first = start_program({"--autostart"});
    expect_stays_hidden();
    EXPECT_TRUE(first->running());
    // It said what failed, once, and runs on a port the system chose.
    EXPECT_TRUE(wait_until(
        [&] { return read_file(log_file()).find("holds port " + std::to_string(port()) + ".") != std::string::npos; },
        10s))
        << read_file(log_file());
    EXPECT_TRUE(wait_for_settings([](const Json& r) { return r.value("start_notice", "") == "port in use"; }));
    // A later copy finds it there and wakes it.
    auto second = start_program();
    EXPECT_EQ(second->wait_exit(20s), 0);
    EXPECT_TRUE(wait_for_window(true));
    EXPECT_TRUE(first->running());
}

TEST_F(DesktopProgram, OnlyWakeupShowsTheWindowAndNothingIsSentBack) {
    auto program = start_program({"--autostart"});
    expect_stays_hidden();
    // The listener closes a connection only after any show it made, so each verdict is final here.
    for (std::string bytes : {"wakeup", "WAKE", ""}) {
        LoopbackClient client(port());
        if (!bytes.empty()) client.send(bytes);
        client.finish_sending();
        EXPECT_EQ(client.read_until_closed(5s), "") << bytes;
        EXPECT_FALSE(shown()) << "shown by '" << bytes << "'";
    }
    // A peer that stays silent holds the listener only for its receive time-out.
    LoopbackClient silent(port());
    LoopbackClient waking(port());
    waking.send("xxWAKEUPyy");
    waking.finish_sending();
    EXPECT_TRUE(wait_for_window(true, 6s));
    EXPECT_EQ(waking.read_until_closed(5s), "");
    EXPECT_EQ(silent.read_until_closed(5s), "");
}

TEST_F(DesktopProgram, RestartsAtOnceAfterItWasEnded) {
    {
        auto program = start_program();
        ASSERT_TRUE(wait_for_window(true));
        // Connections the listener closed leave the port in TIME_WAIT.
        for (int i = 0; i < 3; ++i) {
            LoopbackClient client(port());
            client.send("WAKEUP");
            client.read_until_closed(5s);
        }
        program->kill_group();
        // A killed process ends once its threads leave the kernel: a write being synced holds it.
        ASSERT_TRUE(program->wait_exit(30s));
        ASSERT_TRUE(wait_until([&] { return !dashboard(); }, 5s));
    }
    auto again = start_program();
    EXPECT_TRUE(wait_for_window(true)) << "the restart took itself for a later copy";
    EXPECT_TRUE(again->running());
}

TEST_F(DesktopProgram, APageStuckInAStatusLineHoldsUpNeitherTheBackupNorAWakeUp) {
    const std::filesystem::path world =
        root() /
        "LocalAppData/Packages/Microsoft.MinecraftUWP_8wekyb3d8bbwe/LocalState/games/com.mojang/"
        "minecraftWorlds/w1";
    write_file(world / "levelname.txt", "Stuck Page World");
    write_file(world / "db/000001.ldb", "chunks");
    write_settings(Json{{"probe", "hang"}});
    auto program = start_program({"--autostart"});
    ASSERT_TRUE(wait_for_settings([](const Json& r) { return r.contains("hanging"); }));
    // The page never finishes the backup's first status line; the snapshot is made all the same.
    const std::filesystem::path backups = home() / "Documents/World_Backup";
    auto snapshots = [&] {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(backups, error)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("Stuck Page World")) names.push_back(name);
        }
        return names;
    };
    EXPECT_TRUE(wait_until([&] { return snapshots().size() == 1; }, 20s)) << testing::PrintToString(snapshots());
    LoopbackClient waking(port());
    waking.send("WAKEUP");
    EXPECT_TRUE(wait_for_window(true));
    EXPECT_TRUE(program->running());
}

TEST_F(DesktopProgram, ACloseOnlyHidesTheWindow) {
    tray_host();  // a tray shows the icon, so the program stays within reach
    auto program = start_program();
    auto window = wait_for_window(true);
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_for_page_load());
    x().request_close(window->id);
    EXPECT_TRUE(wait_for_window(false, 5s));
    EXPECT_TRUE(program->running());
    EXPECT_TRUE(port_accepts(port()));
    LoopbackClient client(port());
    client.send("WAKEUP");
    EXPECT_TRUE(wait_for_window(true, 5s));
    // The same window, not a new one.
    EXPECT_EQ(dashboard()->id, window->id);
}

// With no tray host the icon shows nowhere: a close minimises, and the window stays within reach.
// Once a host appears the tray is back, and a close hides again.
TEST_F(DesktopProgram, WithoutATrayHostACloseMinimisesUntilOneAppears) {
    auto program = start_program();
    auto window = wait_for_window(true);
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_for_page_load());
    x().request_close(window->id);
    // No window manager runs, so the minimised window stays mapped: it must still be there.
    EXPECT_FALSE(wait_for_window(false, 1s));
    EXPECT_TRUE(program->running());

    auto owner = tray_host().wait_for_item(10s);
    ASSERT_TRUE(owner) << "the tray did not come back when a host appeared";
    ASSERT_TRUE(wait_until(
        [&] {
            x().request_close(window->id);
            return wait_for_window(false, 500ms).has_value();
        },
        10s));
    EXPECT_TRUE(program->running());
}

// No StatusNotifier watcher, but an XEmbed tray panel: the indicator's icon docks there, so a
// close hides the window as with any tray. Once the panel ends, a close only minimises again.
TEST_F(DesktopProgram, AnXEmbedTrayCountsAsATray) {
    SpawnedProcess::Options panel;
    panel.argv = {"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "64"};
    panel.env = program_environment();
    panel.output = root() / "trayer.log";
    auto trayer = std::make_unique<SpawnedProcess>(panel);
    auto program = start_program();
    auto window = wait_for_window(true);
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_for_page_load());
    // The panel may take its selection after the program started: it is looked for again.
    ASSERT_TRUE(wait_until(
        [&] {
            x().request_close(window->id);
            return wait_for_window(false, 500ms).has_value();
        },
        15s))
        << "a close did not hide the window with an XEmbed tray\n"
        << read_file(root() / "trayer.log");
    EXPECT_TRUE(program->running());

    trayer.reset();
    // No tray at all now: a close minimises, so the window stays mapped (no window manager runs).
    ASSERT_TRUE(wait_until(
        [&] {
            LoopbackClient client(port());
            client.send("WAKEUP");
            if (!wait_for_window(true, 5s)) return false;
            x().request_close(window->id);
            return !wait_for_window(false, 1s).has_value();
        },
        20s));
    EXPECT_TRUE(program->running());
}

TEST_F(DesktopProgram, ThePageCallsBridgeOperationsWithJsonIntact) {
    write_settings(Json{{"probe", "bridge"}});
    auto program = start_program({"--autostart"});
    auto report = wait_for_page_load();
    ASSERT_TRUE(report);
    const Json& trip = (*report)["roundTrip"];

    // Non-ASCII text and key order survive the page, the bridge and the settings file.
    Json sent = Json::parse(R"({"zeta": "Ch\u00e2teau \u2713 \ud83d\ude00 \u2028 \u65e5\u672c",
                                "alpha": [1, 2.5, true, null, "\u00e9"],
                                "nested": {"z": 1, "a": {"y": 2, "b": 3}},
                                "quote": "\"'\\\n"})");
    EXPECT_EQ(trip["back"].dump(), sent.dump());

    // A status line with quotes, backslashes and line breaks arrives exactly.
    const std::string tricky = "it's \"quoted\" \\ back\\slash\nline\r\nend \u2028 </script>";
    EXPECT_EQ(trip["tricky"], tricky);
    EXPECT_EQ(trip["status"], Json::array({tricky, "var(--danger)"}));

    // A failed call rejects with an Error carrying the reason.
    EXPECT_EQ(trip["failed"]["isError"], true);
    EXPECT_EQ(trip["failed"]["message"], "argument 1 of 'rename_archive' must be a string");
    // Internal operations are neither offered nor callable.
    EXPECT_EQ((*report)["loaded"]["underscoreOffered"], false);
    EXPECT_EQ(trip["internal"], "'_backup_thread' is internal and cannot be called");
    EXPECT_EQ(trip["deep"], "malformed bridge call: JSON nested deeper than 64 levels is not accepted");
    Json names = (*report)["loaded"]["names"];
    EXPECT_EQ(names.front(), "minimize_window");
    EXPECT_NE(std::find(names.begin(), names.end(), "start_window_drag"), names.end());
}

TEST_F(DesktopProgram, ThePageCannotNavigateAwayAndWebLinksGoToTheBrowser) {
    write_file(resources() / "elsewhere.html",
               read_file(std::filesystem::path(QUARN_SOURCE_DIR) / "tests/shell/pages/elsewhere.html"));
    std::string target = "file://" + (resources() / "elsewhere.html").string();
    write_settings(Json{{"probe", "navigate"}, {"target", target}});
    auto program = start_program({"--autostart"});
    auto report = wait_for_settings([](const Json& r) { return r.contains("loaded") || r.contains("navigated"); });
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->contains("navigated"));
    EXPECT_EQ((*report)["navigate"]["stayed"], true);
    EXPECT_TRUE(wait_until([&] { return opened_uris().size() == 2; }, 10s));
    auto opened = opened_uris();
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.invalid/help?x=1", "https://example.invalid/popup"}));
}

TEST_F(DesktopProgram, TheFolderDialogChoosesTheBackupFolderAndCanBeCancelled) {
    // In the home folder, where the dialog opens, so that only its name is typed: completing a
    // whole path would list every folder on the way, and /tmp on a busy machine is long.
    const std::string name = "Backups ü";  // xdotool types no upper-case non-ASCII letters
    std::filesystem::path folder = home() / name;
    std::filesystem::create_directories(folder);
    x().add_key_for(U'ü');
    auto program = start_program();
    auto window = wait_for_window(true);
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_for_page_load());
    const std::string dialog = "Choose the backup folder";
    std::size_t answered = 0;
    for (std::string answer : {"choose", "cancel"}) {
        // The page opens the dialog on a click, as the dashboard does. Opened while the window
        // was still being shown, the dialog could lose the keyboard to the window's own focus.
        ASSERT_EQ(run_tool({"/usr/bin/xdotool", "mousemove", std::to_string(window->x + 150),
                            std::to_string(window->y + 250), "click", "1"}),
                  0);
        std::optional<XWindows::Info> shown_dialog;
        ASSERT_TRUE(wait_until([&] { return (shown_dialog = x().window(dialog)) && shown_dialog->viewable; }, 10s))
            << answer;
        std::string id = std::to_string(shown_dialog->id);
        ASSERT_EQ(run_tool({"/usr/bin/xdotool", "windowfocus", id}), 0);
        if (answer == "choose") {
            ASSERT_EQ(run_tool({"/usr/bin/xdotool", "key", "--delay", "50", "ctrl+l"}), 0);
            ASSERT_EQ(run_tool({"/usr/bin/xdotool", "type", "--delay", "10", name}), 0);
            ASSERT_EQ(run_tool({"/usr/bin/xdotool", "key", "Return"}), 0);
        } else {
            ASSERT_EQ(run_tool({"/usr/bin/xdotool", "key", "Escape"}), 0);
        }
        ASSERT_TRUE(wait_until(
            [&] {
                auto d = x().window(dialog);
                return !d || !d->viewable;
            },
            10s))
            << answer;
        ++answered;
        ASSERT_TRUE(
            wait_for_settings([&](const Json& r) { return r.contains("picks") && r["picks"].size() == answered; }, 10s))
            << answer;
    }
    auto report = settings();
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["picks"], Json::array({folder.string(), nullptr}));
    EXPECT_EQ((*report)["custom_path"], folder.string());
}

TEST_F(DesktopProgram, TheDragAreaMovesTheWindow) {
    auto program = start_program();
    auto window = wait_for_window(true);
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_for_page_load());
    int x0 = window->x + 100, y0 = window->y + 50;
    ASSERT_EQ(run_tool({"/usr/bin/xdotool", "mousemove", std::to_string(x0), std::to_string(y0), "mousedown", "1"}), 0);
    ASSERT_TRUE(wait_for_settings([](const Json& r) { return r.contains("drags"); }, 10s)) << "no drag request";
    for (int step = 1; step <= 4; ++step) {
        ASSERT_EQ(
            run_tool({"/usr/bin/xdotool", "mousemove", std::to_string(x0 - 20 * step), std::to_string(y0 + 15 * step)}),
            0);
    }
    ASSERT_EQ(run_tool({"/usr/bin/xdotool", "mouseup", "1"}), 0);
    EXPECT_TRUE(wait_until(
        [&] {
            auto moved = dashboard();
            return moved && moved->x == window->x - 80 && moved->y == window->y + 60;
        },
        5s))
        << "window at " << dashboard()->x << "," << dashboard()->y << ", was " << window->x << "," << window->y;
}

TEST_F(DesktopProgram, TheInstalledProgramRegistersItsAutostartAndReadsItsSharedFiles) {
    std::filesystem::path installed = install_program();
    auto program = start_program(Start{{}, installed, home(), false, false, {}});
    ASSERT_TRUE(wait_for_window(true));
    std::string entry = read_file(home() / ".config/autostart/QUARN_Backup_Tavorin.desktop");
    EXPECT_NE(entry.find("\nExec=\"" + installed.string() + "\" --autostart\n"), std::string::npos) << entry;
    // The icon copy comes from the install, not from the working folder.
    std::filesystem::path prefix = installed.parent_path().parent_path();
    EXPECT_EQ(read_file(settings_folder() / "logo.ico"), read_file(prefix / "share/quarn-backup-tavorin/logo.ico"));

    // The desktop's menu finds the program by its application id, with its icon.
    std::string menu_entry = read_file(prefix / "share/applications/quarn.tavorin.2.0.desktop");
    EXPECT_NE(menu_entry.find("\nExec=\"" + installed.string() + "\"\n"), std::string::npos) << menu_entry;
    EXPECT_NE(menu_entry.find("\nIcon=quarn.tavorin.2.0\n"), std::string::npos);
    EXPECT_EQ(read_file(prefix / "share/icons/hicolor/128x128/apps/quarn.tavorin.2.0.png").substr(0, 4), "\x89PNG");
}

// The "start_at_log_on" switch, turned in the settings file as the page and quarn turn it, while
// the installed program runs and before it starts at log-on; and scripts/run.sh's development
// install, which registers nothing.
TEST_F(DesktopProgram, TheInstalledProgramsEntryFollowsTheStartAtLogOnSwitch) {
    const std::filesystem::path installed = install_program();
    const std::filesystem::path entry = home() / ".config/autostart/QUARN_Backup_Tavorin.desktop";
    auto has_entry = [&] { return std::filesystem::exists(entry); };
    // As a user turns it from the command line.
    auto turn = [&](bool on) {
        SpawnedProcess::Options cli;
        cli.argv = {QUARN_CLI_PATH, "settings", "set", "start_at_log_on", on ? "true" : "false"};
        cli.env = program_environment();
        cli.cwd = root();
        cli.output = root() / "cli.log";
        SpawnedProcess run(cli);
        ASSERT_EQ(run.wait_exit(30s), 0) << read_file(root() / "cli.log");
    };
    {
        auto program = start_program(Start{{}, installed, home(), false, false, {}});
        // The probe page writes the settings once loaded: the switch is turned after that.
        ASSERT_TRUE(wait_for_page_load());
        ASSERT_TRUE(has_entry());
        for (bool on : {false, true, false}) {
            turn(on);
            EXPECT_TRUE(wait_until([&] { return has_entry() == on; }, 10s)) << "switched " << on;
        }
        program->kill_group();
        ASSERT_TRUE(program->wait_exit(10s));
    }

    // An entry left from before the switch went off: the start at log-on removes it and ends.
    write_file(entry, autostart_entry_text(installed));
    auto stale = start_program(Start{{"--autostart"}, installed, home(), false, false, {}});
    EXPECT_EQ(stale->wait_exit(20s), 0);
    EXPECT_FALSE(has_entry());

    turn(true);
    auto development = start_program(Start{{}, installed, home(), false, false, {{"QUARN_NO_AUTOSTART", "1"}}});
    ASSERT_TRUE(wait_for_window(true));
    EXPECT_FALSE(has_entry()) << "a development install registered itself";
}

TEST_F(DesktopProgram, MissingStandardStreamsArePointedAtTheNullDevice) {
    auto closed = start_program(Start{{"--autostart"}, {}, {}, true, false, {}});
    ASSERT_TRUE(wait_for_page_load());
    for (int stream : {1, 2}) {
        std::string link = "/proc/" + std::to_string(closed->pid()) + "/fd/" + std::to_string(stream);
        EXPECT_EQ(std::filesystem::read_symlink(link), "/dev/null") << stream;
    }
}

TEST_F(DesktopProgram, PresentStandardStreamsAreLeftAlone) {
    auto program = start_program({"--autostart"});
    ASSERT_TRUE(wait_for_page_load());
    for (int stream : {1, 2}) {
        std::string link = "/proc/" + std::to_string(program->pid()) + "/fd/" + std::to_string(stream);
        EXPECT_EQ(std::filesystem::read_symlink(link), log_file()) << stream;
    }
}

TEST_F(DesktopProgram, AStartUpFailureEndsWithANonZeroCode) {
    // The settings folder cannot be made: a file stands where LOCALAPPDATA's folder should be.
    write_file(root() / "LocalAppData", "in the way");
    auto program = start_program();
    auto code = program->wait_exit(20s);
    ASSERT_TRUE(code);
    EXPECT_NE(*code, 0);
    EXPECT_FALSE(dashboard());
}

}  // namespace
}  // namespace quarn::test
