// The tray's icon after the taskbar forgot it (Explorer restarted, or was not there at log-on): the
// tray puts it up again when the taskbar announces itself. The tray alone, in its probe program.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/child_process.h"
#include "support/sandbox.h"
#include "support/wait.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

constexpr auto DEADLINE = std::chrono::seconds(30);  // Wine starts programs slowly on a loaded machine
constexpr UINT TRAY_ICON_ID = 1;

class TrayComesBack : public test::SandboxTest {
protected:
    fs::path report() const { return root() / "report.txt"; }
    std::string reported() const { return fs::exists(report()) ? test::read_file(report()) : ""; }

    // The probe's hidden tray window, which owns the icon.
    static HWND tray_window(DWORD process) {
        struct Search {
            DWORD process;
            HWND found;
        } search{process, nullptr};
        ::EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto* wanted = reinterpret_cast<Search*>(data);
                DWORD owner = 0;
                ::GetWindowThreadProcessId(window, &owner);
                wchar_t name[64] = {};
                if (owner != wanted->process || !::GetClassNameW(window, name, 64) ||
                    std::wstring_view(name) != L"QUARN_Backup_Tavorin_Tray")
                    return TRUE;
                wanted->found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // Whether the notification area holds the window's icon: only an icon it holds can be changed.
    static bool icon_shown(HWND window) {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = window;
        data.uID = TRAY_ICON_ID;
        data.uFlags = 0;
        return ::Shell_NotifyIconW(NIM_MODIFY, &data);
    }
    static void forget_icon(HWND window) {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = window;
        data.uID = TRAY_ICON_ID;
        ::Shell_NotifyIconW(NIM_DELETE, &data);
    }
};

TEST_F(TrayComesBack, TheIconReturnsWhenTheTaskbarAnnouncesItself) {
    const fs::path icon = fs::path(QUARN_SOURCE_DIR) / "resources" / "logo.ico";
    test::ChildProcess probe(QUARN_TRAY_PROBE_PATH, {QUARN_TRAY_PROBE_PATH, icon.string(), report().string()});
    ASSERT_TRUE(test::wait_until([&] { return reported() == "tray\n"; }, DEADLINE)) << reported();
    HWND window = nullptr;
    ASSERT_TRUE(test::wait_until(
        [&] { return (window = tray_window(static_cast<DWORD>(probe.pid()))) != nullptr && icon_shown(window); },
        DEADLINE));

    // As after Explorer restarted: the icon is gone, and the new taskbar says so to every window.
    forget_icon(window);
    ASSERT_FALSE(icon_shown(window));
    ::PostMessageW(window, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(test::wait_until([&] { return icon_shown(window); }, DEADLINE));
    // And each time again.
    forget_icon(window);
    ::PostMessageW(window, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(test::wait_until([&] { return icon_shown(window); }, DEADLINE));
}

}  // namespace
}  // namespace quarn
