// The real desktop program under Wine, installed in a sandbox, with the stand-in runtime
// (tests/programs/webview2_standin_windows.cpp) behind the SDK's real loader: what the program asks
// of the web view, the bridge as the page sees it, page events, the lock-down, and the window.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/settings_store.h"
#include "platform/utf8_path.h"
#include "platform/wide_text_windows.h"
#include "shell/file_uri_windows.h"
#include "shell/missing_runtime_webview2.h"
#include "support/child_process.h"
#include "support/loopback.h"
#include "support/run_key_windows.h"
#include "support/run_program.h"
#include "support/sandbox.h"
#include "support/wait.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

constexpr auto DEADLINE = std::chrono::seconds(30);  // Wine starts programs slowly on a loaded machine
constexpr UINT TRAY_ICON_CALLBACK = WM_APP + 1;      // what the shell sends the tray's window about its icon

// The shell's open action for web addresses, pointed at the browser's stand-in for one test. Wine
// reads it from the machine's classes only (and would start the host's own browser otherwise).
class BrowserStandIn {
public:
    // Saves what each scheme had before overwriting it. previous_ is filled in the order of
    // SCHEMES, and the destructor pairs the two by index, so both loops have to run over the same
    // list in the same order.
    explicit BrowserStandIn(const fs::path& recorder) {
        // The first pair of quotes keeps a recorder path with spaces in one piece, and the quotes
        // around %1 do the same for the address. The path is made absolute because the command is
        // run by the shell, whose working folder need not be the test's.
        const std::wstring command = L"\"" + fs::absolute(recorder).wstring() + L"\" \"%1\"";
        for (const wchar_t* scheme : SCHEMES) {
            previous_.push_back(value(key_of(scheme)));
            set(key_of(scheme), command);
        }
    }
    // Each object writes the saved commands back when it is destroyed, so a copy would restore
    // them a second time, possibly in the middle of a test.
    BrowserStandIn(const BrowserStandIn&) = delete;
    BrowserStandIn& operator=(const BrowserStandIn&) = delete;
    ~BrowserStandIn() {
        for (std::size_t i = 0; i < std::size(SCHEMES); ++i) {
            if (previous_[i]) set(key_of(SCHEMES[i]), *previous_[i]);
        }
    }

private:
    static constexpr const wchar_t* SCHEMES[] = {L"http", L"https"};
    static std::wstring key_of(const wchar_t* scheme) {
        return std::wstring(L"Software\\Classes\\") + scheme + L"\\shell\\open\\command";
    }
    // RRF_RT_REG_SZ accepts plain strings only. A missing key, a value of another type and a text
    // that does not fit in the 1024 characters all come back as nullopt. The size passed in is in
    // bytes, not characters.
    static std::optional<std::wstring> value(const std::wstring& key) {
        wchar_t text[1024];
        DWORD size = sizeof text;
        if (::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        return std::wstring(text);
    }
    // The registry wants the size in bytes with the terminating null counted, so a command of 10
    // characters is stored as 22 bytes. A failed ASSERT_EQ leaves only this function; the
    // constructor's loop goes on to the next scheme.
    static void set(const std::wstring& key, const std::wstring& command) {
        ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, REG_SZ, command.c_str(),
                                    static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    // One entry per scheme in the order of SCHEMES, nullopt where no command could be read.
    std::vector<std::optional<std::wstring>> previous_;
};

class DesktopProgramWindows : public test::SandboxTest {
protected:
    // The environment is set up here because the program takes it over when it is launched. A test
    // that needs another value, such as a different runtime folder, has to call env() again before
    // start().
    void SetUp() override {
        SandboxTest::SetUp();
        env("LOCALAPPDATA", utf8_of(root() / "local"));
        env("APPDATA", utf8_of(root() / "roaming"));
        // Picked once per test, so a second start of the program within the test runs with the
        // same port as the first.
        env("QUARN_WAKEUP_PORT", std::to_string(test::free_loopback_port()));
        env("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", utf8_of(fs::absolute(QUARN_STANDIN_RUNTIME)));
        env("QUARN_STANDIN_LOG", utf8_of(root() / "standin.log"));
        env("QUARN_STANDIN_COMMANDS", utf8_of(root() / "commands.txt"));
        env("QUARN_OPENED_LOG", utf8_of(root() / "opened.txt"));
        // Present and empty before the program starts; command() appends to it from then on.
        test::write_file(root() / "commands.txt", "");
        browser_.emplace(QUARN_OPEN_RECORDER_PATH);
        test::make_run_key();
        test::remove_run_value();
    }
    // The program is let go before the browser's registry entries are put back. The other way
    // round, an address it opened late could reach the host's own browser. The sandbox itself goes
    // last, as the rest lives in it.
    void TearDown() override {
        program_.reset();
        browser_.reset();
        test::remove_run_value();
        SandboxTest::TearDown();
    }

    // The build in an installed layout: bin/ with the program and the loader, share/ with the page.
    fs::path install() {
        // fs::copy_file without options refuses to overwrite, so a second install() in the same
        // sandbox throws. That limits a test to one start(); later launches run the installed copy
        // again through program_path_.
        const fs::path prefix = root() / "prefix";
        const fs::path shipped = prefix / "share" / "quarn-backup-tavorin";
        fs::create_directories(prefix / "bin");
        fs::create_directories(shipped);
        const fs::path built = QUARN_PROGRAM_PATH;
        fs::copy_file(built, prefix / "bin" / built.filename());
        fs::copy_file(built.parent_path() / "WebView2Loader.dll", prefix / "bin" / "WebView2Loader.dll");
        for (const char* name : {"index.html", "logo.ico"})
            fs::copy_file(fs::path(QUARN_SOURCE_DIR) / "resources" / name, shipped / name);
        return prefix / "bin" / built.filename();
    }

    // Puts the program's own path first, as argv[0], and returns without waiting for the program
    // to get anywhere. Tests therefore go on with loaded() or wait_for_notice() before they check
    // anything.
    void start(std::vector<std::string> arguments = {}) {
        program_path_ = install();
        arguments.insert(arguments.begin(), program_path_.string());
        program_.emplace(program_path_, arguments);
    }

    // Started with one world, "Tavorin Test World", where the game keeps its worlds.
    void start_with_a_world() {
        const fs::path world = root() / "local" / "Packages" / "Microsoft.MinecraftUWP_8wekyb3d8bbwe" / "LocalState" /
                               "games" / "com.mojang" / "minecraftWorlds" / "w1";
        test::write_file(world / "levelname.txt", "Tavorin Test World");
        test::write_file(world / "db" / "000001.ldb", "chunks");
        start();
    }

    // Lies under the LOCALAPPDATA that SetUp points into the sandbox. Tests look here for
    // config.json, the boot page and the web view's data folder.
    fs::path settings_folder() const { return root() / "local" / "QUARN_Backup_Tavorin"; }

    std::vector<std::string> log() const {
        return fs::exists(root() / "standin.log") ? test::lines_of(test::read_file(root() / "standin.log"))
                                                  : std::vector<std::string>{};
    }
    // The first line of the stand-in's log that starts with `start`, once there is one.
    std::optional<std::string> wait_for_line(const std::string& start) const {
        std::optional<std::string> found;
        test::wait_until(
            [&] {
                for (const auto& line : log()) {
                    if (line.starts_with(start)) {
                        found = line;
                        return true;
                    }
                }
                return false;
            },
            DEADLINE);
        return found;
    }
    bool loaded() const { return wait_for_line("loaded ").has_value(); }
    // How many lines of the stand-in's log start with `start`.
    long count(const std::string& start) const {
        const std::vector<std::string> lines = log();
        return static_cast<long>(std::count_if(lines.begin(), lines.end(),
                                               [&](const std::string& line) { return line.starts_with(start); }));
    }

    // The page's part, played by the stand-in.
    void command(const std::string& line) const {
        std::FILE* file = _wfopen((root() / "commands.txt").c_str(), L"ab");
        ASSERT_NE(file, nullptr);
        std::fputs((line + "\n").c_str(), file);
        std::fclose(file);
    }
    // Posts a bridge call as the page's bridge object does and waits for its answer.
    std::optional<Json> call(int id, const std::string& name, Json arguments = Json::array()) const {
        // For call(2, "scan_worlds") the line holds id 2, that name and an empty args array. The
        // answer is recognised by its id alone, so an id must not be used twice in one test. The
        // comma in the prefix keeps id 1 from matching an answer to id 10.
        command("message " + Json{{"id", id}, {"name", name}, {"args", std::move(arguments)}}.dump());
        std::optional<std::string> line = wait_for_line("post {\"id\":" + std::to_string(id) + ",");
        if (!line) return std::nullopt;
        // Drops the five characters of "post " and leaves the JSON text.
        return Json::parse(line->substr(5));
    }

    std::vector<std::string> opened() const {
        return fs::exists(root() / "opened.txt") ? test::lines_of(test::read_file(root() / "opened.txt"))
                                                 : std::vector<std::string>{};
    }

    // Class and title both have to match. A hidden window is found as well, so a non-null result
    // says only that the window exists; dashboard_visible() tells whether it is on screen.
    static HWND dashboard() { return ::FindWindowW(L"QUARN_Backup_Tavorin_Dashboard", L"QUARN Backup Tavorin 2.0"); }
    static bool dashboard_visible() {
        HWND window = dashboard();
        return window && ::IsWindowVisible(window);
    }

    // The notice about the runtime, once it is up and filled in: the dialog exists a moment before
    // its text does.
    static HWND wait_for_notice() {
        HWND dialog = nullptr;
        test::wait_until(
            [&] {
                // #32770 is the system's own class for dialogs, so it is the title that tells the
                // notice from other dialogs.
                dialog = ::FindWindowW(L"#32770", L"QUARN Backup Tavorin 2.0");
                return dialog && ::IsWindowVisible(dialog) && !notice_text(dialog).empty();
            },
            DEADLINE);
        // After a timeout this is whatever the last poll found: null without a dialog, or a dialog
        // that was still hidden or without text.
        return dialog;
    }
    // A dialog can hold several Static children, so their texts are joined. Passing the previous
    // child to FindWindowExW yields the next one, and null ends the loop. A text beyond 2047
    // characters is cut.
    static std::wstring notice_text(HWND dialog) {
        std::wstring text;
        for (HWND child = ::FindWindowExW(dialog, nullptr, L"Static", nullptr); child;
             child = ::FindWindowExW(dialog, child, L"Static", nullptr)) {
            wchar_t buffer[2048] = {};
            ::GetWindowTextW(child, buffer, 2048);
            text += buffer;
        }
        return text;
    }
    // Answers the notice as a click on its Yes or No button would.
    static void answer(HWND dialog, int button) {
        ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(dialog, button)));
        // The click was posted, not sent, so the dialog may still be up at this point. Waiting for
        // it to be gone keeps the next wait_for_notice() from finding the one just answered.
        EXPECT_TRUE(test::wait_until([&] { return !::IsWindow(dialog); }, DEADLINE));
    }
    // The settings as stored on disk, not as the program holds them in memory; nullopt as long as
    // there is no file.
    std::optional<Json> settings_record() const {
        const fs::path file = settings_folder() / "config.json";
        return fs::exists(file) ? parse_settings_text(test::read_file(file)) : std::nullopt;
    }
    bool running() const {
        // SYNCHRONIZE is the one right that waiting needs. The wait with a zero timeout is a mere
        // query: a process handle is signalled once the process has ended, so WAIT_TIMEOUT means
        // it is still running. A process that cannot be opened counts as ended.
        HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(program_->pid()));
        if (!process) return false;
        const bool alive = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
        ::CloseHandle(process);
        return alive;
    }

    // The program's popup menu, once it shows.
    HWND open_menu() const {
        struct Search {
            DWORD process;
            HWND found;
        } search{static_cast<DWORD>(program_->pid()), nullptr};
        ::EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto* wanted = reinterpret_cast<Search*>(data);
                DWORD process = 0;
                ::GetWindowThreadProcessId(window, &process);
                wchar_t name[16] = {};
                if (process != wanted->process || !::IsWindowVisible(window) || !::GetClassNameW(window, name, 16) ||
                    std::wstring_view(name) != L"#32768")
                    return TRUE;
                wanted->found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // Optional so that SetUp decides when the registry is changed and TearDown when it is put
    // back, instead of the fixture's construction and destruction.
    std::optional<BrowserStandIn> browser_;
    // The installed copy, set by start(). Tests launch it a second time to wake the first.
    fs::path program_path_;
    std::optional<test::ChildProcess> program_;
};

TEST_F(DesktopProgramWindows, LoadsOnlyTheBootPageWithTheBridgeInjectedBeforeIt) {
    start();
    ASSERT_TRUE(loaded()) << testing::PrintToString(log());
    const std::vector<std::string> lines = log();
    std::vector<std::string> navigations, scripts;
    // Both positions start one past the end, and std::min then keeps the first occurrence of each
    // kind of line. If one kind never turns up, the size checks below stop the test before the
    // positions are compared.
    std::size_t script_at = lines.size(), navigate_at = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].starts_with("navigate ")) {
            navigations.push_back(lines[i].substr(9));
            navigate_at = std::min(navigate_at, i);
        }
        if (lines[i].starts_with("script ")) {
            // The script is logged as a JSON string, so its line breaks are escaped and it stays
            // on one log line; parsing gives back the real text.
            scripts.push_back(Json::parse(lines[i].substr(7)).get<std::string>());
            script_at = std::min(script_at, i);
        }
    }
    ASSERT_EQ(navigations.size(), 1u);
    EXPECT_EQ(navigations[0], utf8_of(file_uri_of(settings_folder() / "index_boot.html")));
    ASSERT_EQ(scripts.size(), 1u);
    // A script added after the navigation could miss the page's first document, which would then
    // run without its bridge.
    EXPECT_LT(script_at, navigate_at);
    for (const char* piece :
         {"window.chrome.webview", "\"load_config\"", "\"trigger_backup\"", "\"start_window_drag\""})
        EXPECT_NE(scripts[0].find(piece), std::string::npos) << piece;
    // The bridge offers operations by name, and this one must not be among those the page can see.
    EXPECT_EQ(scripts[0].find("\"_backup_thread\""), std::string::npos);
    EXPECT_EQ(wait_for_line("environment "), "environment " + utf8_of(settings_folder() / "WebView2"));
    EXPECT_EQ(wait_for_line("background "), "background 18 18 18");  // the dark theme's, until the page paints
}

TEST_F(DesktopProgramWindows, TheInstalledProgramLocksTheViewDown) {
    start();
    ASSERT_TRUE(loaded()) << testing::PrintToString(log());
    // Two settings stay on. Web messages carry the bridge's calls from the page, and non-client
    // region support lets the page mark parts of itself as a title bar to drag the window by.
    const std::vector<std::pair<std::string, int>> expected = {
        {"AreDevToolsEnabled", 0},       {"AreDefaultContextMenusEnabled", 0}, {"IsStatusBarEnabled", 0},
        {"IsZoomControlEnabled", 0},     {"AreHostObjectsAllowed", 0},         {"AreBrowserAcceleratorKeysEnabled", 0},
        {"IsGeneralAutofillEnabled", 0}, {"IsPasswordAutosaveEnabled", 0},     {"IsPinchZoomEnabled", 0},
        {"IsSwipeNavigationEnabled", 0}, {"IsWebMessageEnabled", 1},           {"IsNonClientRegionSupportEnabled", 1},
    };
    for (const auto& [name, value] : expected) {
        // The space after the name makes the whole name match. A setting that was never logged
        // gives nullopt after the deadline, which differs from the expected string and so fails as
        // well.
        EXPECT_EQ(wait_for_line("setting " + name + " "), "setting " + name + " " + std::to_string(value));
    }
}

TEST_F(DesktopProgramWindows, OutsideAddressesGoToTheBrowserAndNeverIntoTheWindow) {
    start();
    ASSERT_TRUE(loaded()) << testing::PrintToString(log());
    command("navigate https://example.invalid/help");
    EXPECT_TRUE(wait_for_line("navigation https://example.invalid/help refused"));
    command("open https://example.invalid/new");
    EXPECT_TRUE(wait_for_line("new-window https://example.invalid/new handled"));
    // Neither a local file nor another scheme is shown, and neither goes to the browser.
    command("navigate file:///C:/windows/win.ini");
    EXPECT_TRUE(wait_for_line("navigation file:///C:/windows/win.ini refused"));
    command("open mailto:someone@example.invalid");
    EXPECT_TRUE(wait_for_line("new-window mailto:someone@example.invalid handled"));
    EXPECT_TRUE(test::wait_until([&] { return opened().size() >= 2; }, DEADLINE)) << testing::PrintToString(opened());
    // Each address starts a browser of its own, and which of the two writes first is theirs to decide.
    std::vector<std::string> addresses = opened();
    std::sort(addresses.begin(), addresses.end());
    EXPECT_EQ(addresses, (std::vector<std::string>{"https://example.invalid/help", "https://example.invalid/new"}));
}

TEST_F(DesktopProgramWindows, BridgeCallsAreAnsweredWithJsonText) {
    start();
    ASSERT_TRUE(loaded()) << testing::PrintToString(log());
    std::optional<Json> config = call(1, "load_config");
    ASSERT_TRUE(config) << testing::PrintToString(log());
    EXPECT_EQ((*config)["ok"], true);
    // The nine defaults, keys in their order.
    EXPECT_EQ((*config)["text"].get<std::string>(), default_settings().dump());

    std::optional<Json> unknown = call(2, "no_such_operation");
    ASSERT_TRUE(unknown);
    EXPECT_EQ((*unknown)["ok"], false);
    EXPECT_FALSE((*unknown)["error"].get<std::string>().empty());

    // Written by hand because call() always sends a name. The id is still readable, so the error
    // can be sent back to the call it belongs to.
    command(R"(message {"id":3,"args":[]})");
    std::optional<std::string> malformed = wait_for_line("post {\"id\":3,");
    ASSERT_TRUE(malformed);
    EXPECT_EQ(Json::parse(malformed->substr(5)), (Json{{"id", 3}, {"ok", false}, {"error", "malformed bridge call"}}));
}

TEST_F(DesktopProgramWindows, ABackupReachesThePageAsStatusLinesAndResetActions) {
    start_with_a_world();
    ASSERT_TRUE(loaded()) << testing::PrintToString(log());
    std::optional<Json> worlds = call(1, "scan_worlds");
    ASSERT_TRUE(worlds);
    EXPECT_EQ(Json::parse((*worlds)["text"].get<std::string>()), Json::array({"Tavorin Test World"}));
    std::optional<Json> started = call(2, "trigger_backup", {"Tavorin Test World", ""});
    ASSERT_TRUE(started);
    EXPECT_EQ((*started)["ok"], true);
    std::optional<std::string> reset = wait_for_line("execute \"resetActions()");
    ASSERT_TRUE(reset) << testing::PrintToString(log());
    std::vector<std::string> lines;
    for (const auto& line : log()) {
        if (line.starts_with("execute ")) lines.push_back(Json::parse(line.substr(8)).get<std::string>());
    }
    ASSERT_GE(lines.size(), 2u);
    // The page hears of the job before anything it says.
    EXPECT_TRUE(lines[0].starts_with("jobStarted(\"backup\", \"Tavorin Test World\")")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("updateUIStatus(\"")) << lines[1];
    bool saved = false;
    for (const auto& line : lines) saved = saved || line.find("Snapshot Saved") != std::string::npos;
    EXPECT_TRUE(saved) << testing::PrintToString(lines);
}

TEST_F(DesktopProgramWindows, APageThatNeverFinishesAScriptHoldsUpNeitherABackupNorTheTray) {
    env("QUARN_STANDIN_FAIL", "execute");
    start_with_a_world();
    ASSERT_TRUE(loaded()) << testing::PrintToString(log());
    ASSERT_TRUE(call(1, "scan_worlds"));
    std::optional<Json> started = call(2, "trigger_backup", {"Tavorin Test World", ""});
    ASSERT_TRUE(started);
    EXPECT_EQ((*started)["ok"], true);
    // Every status line was handed to the page and none was waited for: the job ran to its end.
    std::optional<std::string> ended = wait_for_line("execute \"jobEnded(");
    ASSERT_TRUE(ended) << testing::PrintToString(log());
    EXPECT_EQ(Json::parse(ended->substr(8))
                  .get<std::string>()
                  .find("jobEnded(\"backup\", \"Tavorin Test World\", "
                        "\"succeeded\", "),
              0u)
        << *ended;

    // The tray's own thread is never held by the page either: "Open Dashboard", then "Exit Completely".
    HWND tray = ::FindWindowW(L"QUARN_Backup_Tavorin_Tray", nullptr);
    ASSERT_NE(tray, nullptr);
    ::PostMessageW(tray, TRAY_ICON_CALLBACK, 1, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(wait_for_line("execute \"windowShown()")) << testing::PrintToString(log());
    ::PostMessageW(tray, TRAY_ICON_CALLBACK, 1, WM_RBUTTONUP);
    HWND menu = nullptr;
    ASSERT_TRUE(test::wait_until([&] { return (menu = open_menu()) != nullptr; }, DEADLINE));
    // The menu's loop reads the keys from the tray thread's queue, as it would the keyboard's:
    // from a freshly opened menu, up is its last item.
    ::PostMessageW(menu, WM_KEYDOWN, VK_UP, 0);
    ::PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(test::wait_until([&] { return !running(); }, DEADLINE));
}

TEST_F(DesktopProgramWindows, TheWindowShowsAfterLoadHidesOnCloseAndAWakeUpBringsItBack) {
    start();
    ASSERT_TRUE(loaded()) << testing::PrintToString(log());
    ASSERT_TRUE(test::wait_until(dashboard_visible, DEADLINE));
    RECT frame{};
    ASSERT_TRUE(::GetWindowRect(dashboard(), &frame));
    EXPECT_EQ(frame.right - frame.left, 750);  // at 96 DPI, as Wine's display has it
    EXPECT_EQ(frame.bottom - frame.top, 600);
    command("close");
    EXPECT_TRUE(test::wait_until([] { return !dashboard_visible(); }, DEADLINE));
    EXPECT_NE(dashboard(), nullptr);  // hidden, not gone
    // run_program() waits for the second start to end. Exit code 0 shows that it handed over to
    // the first and did not stay as another instance.
    const test::ProgramRun second = test::run_program({program_path_.string()});
    EXPECT_EQ(second.exit_code, 0) << second.output;
    EXPECT_TRUE(test::wait_until(dashboard_visible, DEADLINE));
    // The installed program registered itself to start at log-on.
    EXPECT_TRUE(test::run_value().has_value());
}

TEST_F(DesktopProgramWindows, StartedAtLogOnItStaysHiddenUntilWoken) {
    start({"--autostart"});
    ASSERT_TRUE(loaded()) << testing::PrintToString(log());
    ASSERT_TRUE(test::wait_until([] { return dashboard() != nullptr; }, DEADLINE));
    // Checked after the page has loaded and the window exists, so it is hidden because of
    // --autostart and not because it is still to come.
    EXPECT_FALSE(dashboard_visible());
    EXPECT_EQ(test::run_program({program_path_.string()}).exit_code, 0);
    EXPECT_TRUE(test::wait_until(dashboard_visible, DEADLINE));
}

TEST_F(DesktopProgramWindows, TheFolderDialogChoosesTheBackupRoot) {
    start();
    ASSERT_TRUE(loaded()) << testing::PrintToString(log());
    // Posted without call(), since the answer comes only once the dialog is closed. call() would
    // sit out its deadline with nobody there to confirm the dialog.
    command("message " + Json{{"id", 1}, {"name", "select_custom_path"}, {"args", Json::array()}}.dump());
    HWND dialog = nullptr;
    // The assignment inside the condition keeps the handle of the poll that succeeded for the
    // steps below.
    ASSERT_TRUE(test::wait_until(
        [&] { return (dialog = ::FindWindowW(L"#32770", L"Choose the backup folder")) != nullptr; }, DEADLINE));
    // Typed into its name field and confirmed, as a user would.
    const fs::path chosen = root() / "chosen backups";
    fs::create_directories(chosen);
    HWND name = ::FindWindowExW(dialog, nullptr, L"Edit", nullptr);
    ASSERT_NE(name, nullptr);
    ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(chosen.c_str()));
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDOK)));
    std::optional<std::string> answered = wait_for_line("post {\"id\":1,");
    ASSERT_TRUE(answered) << testing::PrintToString(log());
    const Json reply = Json::parse(answered->substr(5));
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    // The answer is nested: the reply's "text" is JSON text, and that in turn is a string with the
    // path. same_path() compares the paths because the dialog may spell the folder differently
    // from the test.
    EXPECT_TRUE(same_path(path_from_utf8(Json::parse(reply["text"].get<std::string>()).get<std::string>()), chosen))
        << reply.dump();
    ASSERT_TRUE(settings_record());
    EXPECT_TRUE(same_path(path_from_utf8((*settings_record())["custom_path"].get<std::string>()), chosen));
}

TEST_F(DesktopProgramWindows, WithoutARuntimeTheTrayRunsAndTheUserIsToldOnceWhereToGetIt) {
    fs::create_directories(root() / "no-runtime");
    env("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", utf8_of(root() / "no-runtime"));
    start();
    HWND notice = wait_for_notice();
    ASSERT_NE(notice, nullptr);
    EXPECT_NE(notice_text(notice).find(L"not installed"), std::wstring::npos) << narrow(notice_text(notice));
    EXPECT_NE(::FindWindowW(L"QUARN_Backup_Tavorin_Tray", nullptr), nullptr);  // the tray is up meanwhile
    EXPECT_TRUE(test::run_value().has_value());
    answer(notice, IDYES);
    EXPECT_TRUE(test::wait_until([&] { return !opened().empty(); }, DEADLINE));
    EXPECT_EQ(opened(), std::vector<std::string>{RUNTIME_DOWNLOAD_PAGE});
    ASSERT_TRUE(test::wait_until([&] { return settings_record() && settings_record()->contains(RUNTIME_NOTICE_KEY); },
                                 DEADLINE));
    EXPECT_EQ((*settings_record())[RUNTIME_NOTICE_KEY], "missing");
    EXPECT_TRUE(running());
    // Asked for the dashboard, it says again why there is none; the answer changes nothing stored.
    const test::ProgramRun second = test::run_program({program_path_.string()});
    EXPECT_EQ(second.exit_code, 0) << second.output;
    notice = wait_for_notice();
    ASSERT_NE(notice, nullptr);
    answer(notice, IDNO);
    EXPECT_EQ(opened().size(), 1u);
    EXPECT_TRUE(running());
    EXPECT_FALSE(dashboard_visible());  // never an empty window
}

// A runtime that is there and fails on the way to a view leaves what no runtime leaves: the tray,
// the notice that names the failure, and a dashboard that is asked for tries again and says why.
TEST_F(DesktopProgramWindows, ARuntimeThatFailsToMakeTheViewLeavesAWorkingProgram) {
    struct Case {
        const char* fail;
        const wchar_t* code;
        const wchar_t* words;
    };
    // The SDK's loader, told by the runtime that the environment failed, looks further and names
    // what it found at the end: the failure's own code is the loader's to choose.
    for (const Case& c :
         {Case{"controller", L"0x80070005", L"refused"}, Case{"environment", L"0x8007", L"while starting"},
          Case{"environment-now", L"0x80070005", L"refused"}}) {
        SCOPED_TRACE(c.fail);
        env("QUARN_STANDIN_FAIL", c.fail);
        start();
        HWND notice = wait_for_notice();
        ASSERT_NE(notice, nullptr);
        EXPECT_NE(notice_text(notice).find(c.code), std::wstring::npos) << narrow(notice_text(notice));
        EXPECT_NE(notice_text(notice).find(c.words), std::wstring::npos) << narrow(notice_text(notice));
        EXPECT_NE(::FindWindowW(L"QUARN_Backup_Tavorin_Tray", nullptr), nullptr);
        answer(notice, IDNO);
        EXPECT_TRUE(running());
        EXPECT_FALSE(dashboard_visible());
        for (const auto& line : log()) EXPECT_FALSE(line.starts_with("navigate ")) << line;
        // Asked for the dashboard: no empty window, the runtime is tried again, and the user told.
        const long tries = count("environment");
        EXPECT_EQ(test::run_program({program_path_.string()}).exit_code, 0);
        notice = wait_for_notice();
        ASSERT_NE(notice, nullptr);
        EXPECT_NE(notice_text(notice).find(L"looked for again"), std::wstring::npos) << narrow(notice_text(notice));
        EXPECT_GT(count("environment"), tries);
        EXPECT_FALSE(dashboard_visible());
        answer(notice, IDNO);
        EXPECT_TRUE(running());
        program_.reset();
        fs::remove(root() / "standin.log");
        fs::remove_all(settings_folder());
        fs::remove_all(root() / "prefix");
    }
}

TEST_F(DesktopProgramWindows, ARuntimeInstalledLaterIsFoundWhenTheDashboardIsAskedFor) {
    // The installer asked already: the program does not ask again at start.
    fs::create_directories(settings_folder());
    test::write_file(settings_folder() / INSTALLER_NOTICE_FILE, "missing");
    const fs::path later = root() / "runtime-later";
    fs::create_directories(later);
    env("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", utf8_of(later));
    start();
    ASSERT_TRUE(test::wait_until([&] { return settings_record() && settings_record()->contains(RUNTIME_NOTICE_KEY); },
                                 DEADLINE));
    EXPECT_EQ((*settings_record())[RUNTIME_NOTICE_KEY], "missing");
    EXPECT_FALSE(fs::exists(settings_folder() / INSTALLER_NOTICE_FILE));
    EXPECT_EQ(::FindWindowW(L"#32770", L"QUARN Backup Tavorin 2.0"), nullptr);
    // The user installs the runtime, then asks for the dashboard: it starts, no restart needed.
    fs::copy(fs::absolute(QUARN_STANDIN_RUNTIME), later, fs::copy_options::recursive);
    EXPECT_EQ(test::run_program({program_path_.string()}).exit_code, 0);
    ASSERT_TRUE(loaded()) << testing::PrintToString(log());
    EXPECT_TRUE(test::wait_until(dashboard_visible, DEADLINE));
    EXPECT_TRUE(call(1, "load_config"));
}

// The runtime's processes fail: the browser's takes the view with it, the renderer's leaves an error
// page. Each leads back to a working page, and the window stays as the user left it.
TEST_F(DesktopProgramWindows, ACrashedBrowserOrRendererLeadsBackToAWorkingPage) {
    start_with_a_world();
    ASSERT_TRUE(loaded()) << testing::PrintToString(log());
    ASSERT_TRUE(test::wait_until(dashboard_visible, DEADLINE));
    command("crash browser");
    ASSERT_TRUE(test::wait_until([&] { return count("loaded ") == 2; }, DEADLINE)) << testing::PrintToString(log());
    EXPECT_EQ(count("close-controller"), 1);
    EXPECT_EQ(count("environment "), 2);
    std::optional<Json> answered = call(1, "scan_worlds");
    ASSERT_TRUE(answered) << testing::PrintToString(log());
    EXPECT_EQ(Json::parse((*answered)["text"].get<std::string>()), Json::array({"Tavorin Test World"}));

    command("crash renderer");
    ASSERT_TRUE(test::wait_until([&] { return count("loaded ") == 3; }, DEADLINE)) << testing::PrintToString(log());
    EXPECT_EQ(count("reload"), 1);
    EXPECT_EQ(count("environment "), 2);  // the same view, loaded again
    EXPECT_TRUE(call(2, "load_config"));
    EXPECT_TRUE(dashboard_visible());
    EXPECT_TRUE(running());
}

TEST_F(DesktopProgramWindows, AViewThatKeepsCrashingIsLeftAloneAfterAFewTries) {
    start();
    ASSERT_TRUE(loaded()) << testing::PrintToString(log());
    for (long made = 1; made <= 3; ++made) {
        command("crash browser");
        ASSERT_TRUE(test::wait_until([&] { return count("loaded ") == made + 1; }, DEADLINE))
            << testing::PrintToString(log());
    }
    command("crash browser");
    HWND notice = wait_for_notice();
    ASSERT_NE(notice, nullptr);
    EXPECT_NE(notice_text(notice).find(L"kept stopping"), std::wstring::npos) << narrow(notice_text(notice));
    EXPECT_EQ(count("environment "), 4);
    EXPECT_FALSE(dashboard_visible());
    answer(notice, IDNO);
    EXPECT_TRUE(running());
}

TEST_F(DesktopProgramWindows, ANewerRuntimeIsTakenWhileTheWindowIsHidden) {
    start({"--autostart"});
    ASSERT_TRUE(loaded()) << testing::PrintToString(log());
    command("new-version");
    ASSERT_TRUE(wait_for_line("close-controller")) << testing::PrintToString(log());
    EXPECT_TRUE(test::wait_until([&] { return count("loaded ") == 2; }, DEADLINE)) << testing::PrintToString(log());
    EXPECT_FALSE(dashboard_visible());
}

TEST_F(DesktopProgramWindows, TheWindowIsSizedByTheViewsScaleAndKeepsItsSize) {
    env("QUARN_STANDIN_SCALE", "1.25");  // Windows' text size at 125 % on a 96-DPI display
    start();
    ASSERT_TRUE(loaded()) << testing::PrintToString(log());
    ASSERT_TRUE(test::wait_until(dashboard_visible, DEADLINE));
    auto size = [] {
        RECT frame{};
        ::GetWindowRect(dashboard(), &frame);
        return std::pair<long, long>(frame.right - frame.left, frame.bottom - frame.top);
    };
    EXPECT_EQ(size(), (std::pair<long, long>(938, 750)));
    command("scale 1.2");
    EXPECT_TRUE(test::wait_until([&] { return size() == std::pair<long, long>(900, 720); }, DEADLINE))
        << size().first << "x" << size().second;
    // Neither a resize nor a maximise from outside changes it.
    ::SetWindowPos(dashboard(), nullptr, 0, 0, 1000, 700, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(size(), (std::pair<long, long>(900, 720)));
    ::ShowWindow(dashboard(), SW_MAXIMIZE);
    EXPECT_TRUE(test::wait_until([&] { return ::IsWindowVisible(dashboard()); }, DEADLINE));
    EXPECT_EQ(size(), (std::pair<long, long>(900, 720)));
}

}  // namespace
}  // namespace quarn
