// The tray in the Windows notification area: Shell_NotifyIconW, with a hidden window of its own
// and that window's message loop on the tray's thread.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cwchar>
#include <future>
#include <iterator>
#include <memory>
#include <thread>
#include <type_traits>

#include "platform/wide_text_windows.h"
#include "shell/tray.h"
#include "shell/tray_menu_windows.h"
#include "shell/tray_retry_windows.h"
#include "shell/window_handles_windows.h"

namespace quarn {

namespace {

constexpr UINT ICON_CALLBACK = WM_APP + 1;  // what the shell sends the window about the icon
constexpr UINT ICON_ID = 1;
constexpr wchar_t WINDOW_CLASS[] = L"QUARN_Backup_Tavorin_Tray";
constexpr UINT_PTR RETRY_TIMER = 1;

class NotificationAreaTray final : public Tray {
public:
    explicit NotificationAreaTray(TrayActions actions) : actions_(std::move(actions)) {}

    NotificationAreaTray(const NotificationAreaTray&) = delete;
    NotificationAreaTray& operator=(const NotificationAreaTray&) = delete;

    ~NotificationAreaTray() override {
        if (!thread_.joinable()) return;
        ::PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
    }

    bool shown() const override { return shown_; }

    // Starts the tray's thread and waits until it has made its window and menu, or failed to. The
    // icon itself may come later: the shell is asked on the tray's thread, where a taskbar that is
    // not there yet or is slow to answer holds up nobody else.
    bool start(const std::filesystem::path& icon_path) {
        std::promise<bool> started;
        std::future<bool> result = started.get_future();
        thread_ = std::thread([this, icon_path, &started] { run(icon_path, started); });
        if (result.get()) return true;
        thread_.join();
        return false;
    }

private:
    // The tray's thread: everything the window, the icon and the menu need happens here.
    void run(const std::filesystem::path& icon_path, std::promise<bool>& started) {
        thread_id_ = ::GetCurrentThreadId();
        const bool up = put_up(icon_path);
        started.set_value(up);  // `started` is gone once `start` has returned
        if (up) {
            show_icon();
            MSG message;
            while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
            remove_icon();
        }
        // A window can be destroyed only by its own thread.
        window_.reset();
        menu_.reset();
        icon_.reset();
    }

    bool put_up(const std::filesystem::path& icon_path) {
        icon_path_ = icon_path;
        // Decoded once at the system's DPI to find out whether it can be; again at the window's.
        icon_ = load_icon(::GetDpiForSystem());
        if (!icon_) return false;
        menu_ = build_tray_menu();
        if (!menu_) return false;
        HINSTANCE instance = ::GetModuleHandleW(nullptr);
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        type.lpfnWndProc = &NotificationAreaTray::window_procedure;
        type.hInstance = instance;
        type.lpszClassName = WINDOW_CLASS;
        if (!::RegisterClassExW(&type) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
        // A top-level window that is never shown, not a message-only one: only a top-level
        // window can take the foreground for the menu and hears that the taskbar came back.
        window_.reset(::CreateWindowExW(WS_EX_TOOLWINDOW, WINDOW_CLASS, widen(TRAY_ICON_NAME).c_str(), WS_POPUP, 0, 0,
                                        0, 0, nullptr, nullptr, instance, this));
        if (!window_) return false;
        taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
        // A program that runs with higher rights than Explorer still hears the taskbar come back.
        ::ChangeWindowMessageFilterEx(window_.get(), taskbar_created_, MSGFLT_ALLOW, nullptr);
        if (UniqueIcon sized = load_icon(::GetDpiForWindow(window_.get()))) icon_ = std::move(sized);
        return true;
    }

    // The small icon's size at `dpi`, as the notification area shows it.
    UniqueIcon load_icon(UINT dpi) const {
        if (dpi == 0) dpi = USER_DEFAULT_SCREEN_DPI;
        return UniqueIcon(static_cast<HICON>(
            ::LoadImageW(nullptr, icon_path_.c_str(), IMAGE_ICON, ::GetSystemMetricsForDpi(SM_CXSMICON, dpi),
                         ::GetSystemMetricsForDpi(SM_CYSMICON, dpi), LR_LOADFROMFILE)));
    }

    // Adds the icon; when the shell refuses (no taskbar yet at log-on), tries again on a timer and
    // whenever the taskbar announces itself.
    void show_icon() {
        ::KillTimer(window_.get(), RETRY_TIMER);
        if (add_icon()) {
            retries_ = 0;
            set_shown(true);
            return;
        }
        set_shown(false);
        if (auto delay = tray_retry_delay(retries_)) {
            ++retries_;
            ::SetTimer(window_.get(), RETRY_TIMER, static_cast<UINT>(delay->count()), nullptr);
        }
    }

    void set_shown(bool shown) {
        if (shown_.exchange(shown) != shown && actions_.shown_changed) actions_.shown_changed(shown);
    }

    // A new DPI (the display's scale changed): the icon again at its new size.
    void resize_icon() {
        UniqueIcon sized = load_icon(::GetDpiForWindow(window_.get()));
        if (!sized) return;
        icon_ = std::move(sized);
        NOTIFYICONDATAW data = icon_data();
        data.uFlags = NIF_ICON;
        data.hIcon = icon_.get();
        if (shown_) ::Shell_NotifyIconW(NIM_MODIFY, &data);
    }

    NOTIFYICONDATAW icon_data() const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = window_.get();
        data.uID = ICON_ID;
        return data;
    }

    bool add_icon() {
        NOTIFYICONDATAW data = icon_data();
        data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
        data.uCallbackMessage = ICON_CALLBACK;
        data.hIcon = icon_.get();
        std::wcsncpy(data.szTip, widen(TRAY_TOOLTIP).c_str(), std::size(data.szTip) - 1);
        if (::Shell_NotifyIconW(NIM_ADD, &data)) return true;
        // A shell that is slow to answer reports a failure and may have added the icon all the same.
        return ::Shell_NotifyIconW(NIM_MODIFY, &data);
    }

    void remove_icon() {
        NOTIFYICONDATAW data = icon_data();
        ::Shell_NotifyIconW(NIM_DELETE, &data);
    }

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            auto* tray = static_cast<NotificationAreaTray*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tray));
        }
        auto* tray = reinterpret_cast<NotificationAreaTray*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (tray) {
            if (message == ICON_CALLBACK) {
                tray->on_icon_event(static_cast<UINT>(lparam));
                return 0;
            }
            // The taskbar is there at last, or Explorer restarted and forgot the icons.
            if (message == tray->taskbar_created_ && message != 0) {
                tray->retries_ = 0;
                tray->show_icon();
                return 0;
            }
            if (message == WM_TIMER && wparam == RETRY_TIMER) {
                tray->show_icon();
                return 0;
            }
            if (message == WM_DPICHANGED || message == WM_DISPLAYCHANGE) {
                tray->resize_icon();
                return 0;
            }
        }
        return ::DefWindowProcW(window, message, wparam, lparam);
    }

    // The shell's conventions: a double click carries out the default item, a right click opens
    // the menu at the pointer.
    void on_icon_event(UINT mouse_message) {
        if (mouse_message == WM_LBUTTONDBLCLK) {
            run_command(tray_open_command);
        } else if (mouse_message == WM_RBUTTONUP || mouse_message == WM_CONTEXTMENU) {
            run_command(choose_from_menu());
        }
    }

    UINT choose_from_menu() {
        POINT at{};
        ::GetCursorPos(&at);
        // Without the foreground the menu would not close when the user clicks elsewhere.
        ::SetForegroundWindow(window_.get());
        UINT chosen = static_cast<UINT>(::TrackPopupMenuEx(menu_.get(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                                           at.x, at.y, window_.get(), nullptr));
        ::PostMessageW(window_.get(), WM_NULL, 0, 0);
        return chosen;
    }

    void run_command(UINT command) {
        switch (command) {
            case tray_open_command: actions_.show_app(); break;
            case tray_sync_command: actions_.trigger_sync(); break;
            case tray_folder_command: actions_.open_backup_folder(); break;
            case tray_exit_command:
                remove_icon();
                actions_.end_process();
                break;
            default: break;  // the heading, or the menu dismissed
        }
    }

    TrayActions actions_;
    std::thread thread_;
    DWORD thread_id_ = 0;             // written by the tray's thread before `start` returns
    std::atomic<bool> shown_{false};  // the shell shows the icon; written by the tray's thread
    // Owned and used by the tray's thread only.
    std::filesystem::path icon_path_;
    std::size_t retries_ = 0;  // timed retries made since the icon last showed
    UniqueIcon icon_;
    UniqueMenu menu_;
    UniqueWindow window_;
    UINT taskbar_created_ = 0;
};

}  // namespace

std::unique_ptr<Tray> setup_system_tray(const std::filesystem::path& icon_path, TrayActions actions) {
    try {
        auto tray = std::make_unique<NotificationAreaTray>(std::move(actions));
        if (!tray->start(icon_path)) return nullptr;
        return tray;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace quarn
