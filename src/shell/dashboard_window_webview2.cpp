// The dashboard window on Win32 and Microsoft Edge WebView2.
#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>
#include <WebView2.h>
#include <wrl/client.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>

#include "app/api.h"
#include "platform/wide_text_windows.h"
#include "shell/bridge_channel.h"
#include "shell/com_handler_webview2.h"
#include "shell/dashboard_window.h"
#include "shell/file_uri_windows.h"
#include "shell/missing_runtime_webview2.h"
#include "shell/program_location.h"
#include "shell/runtime_loader_webview2.h"
#include "shell/window_handles_windows.h"

namespace quarn {

namespace {

using Microsoft::WRL::ComPtr;

constexpr wchar_t WINDOW_CLASS[] = L"QUARN_Backup_Tavorin_Dashboard";
constexpr UINT TASKS_WAITING = WM_APP + 1;  // the window's thread has tasks queued
constexpr UINT DEFAULT_DPI = USER_DEFAULT_SCREEN_DPI;

// The bridge's post function: a call goes to the program as a web message of JSON text; its reply
// comes back as a web message addressed to it (reply_message).
constexpr const char* POST_FUNCTION = R"JS((() => {
    const channel = window.chrome.webview;
    const waiting = new Map();
    channel.addEventListener("message", (event) => {
      const answer = event.data;
      if (!answer || typeof answer.id !== "number" || !waiting.has(answer.id)) return;
      const { resolve, reject } = waiting.get(answer.id);
      waiting.delete(answer.id);
      if (answer.ok) resolve(answer.text);
      else reject(String(answer.error));
    });
    return (id, text) =>
      new Promise((resolve, reject) => {
        waiting.set(id, { resolve, reject });
        try {
          channel.postMessage(text);
        } catch (failure) {
          waiting.delete(id);
          reject(failure);
        }
      });
  })())JS";

// "#rrggbb"; anything else is black.
COLORREF colour_of(const std::string& text) {
    unsigned red = 0, green = 0, blue = 0;
    if (text.size() != 7 || std::sscanf(text.c_str(), "#%02x%02x%02x", &red, &green, &blue) != 3) return RGB(0, 0, 0);
    return RGB(red, green, blue);
}

void open_in_browser(const std::wstring& address) {
    ::ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::wstring co_text(LPWSTR text) {
    std::wstring copy = text ? text : L"";
    if (text) ::CoTaskMemFree(text);
    return copy;
}

class WebView2DashboardWindow final : public DashboardWindow {
public:
    WebView2DashboardWindow(const DashboardWindowOptions& options, std::shared_ptr<Api> api,
                            std::unique_ptr<RuntimeLoader> runtime)
        : api_(api),
          runtime_(std::move(runtime)),
          page_(normal_path(std::filesystem::absolute(options.page))),
          page_uri_(file_uri_of(page_)),
          background_(colour_of(options.background)),
          developer_tools_(options.developer_tools),
          css_width_(options.width),
          css_height_(options.height),
          channel_(
              std::move(api), [this](std::function<void()> task) { post_to_window_thread(std::move(task)); },
              [this] { start_drag(); }) {
        brush_.reset(::CreateSolidBrush(background_));
        register_class();
        const std::wstring title = widen(options.title);
        // A popup has neither caption nor border; the minimise box and system menu let the taskbar
        // minimise and restore it.
        window_ =
            ::CreateWindowExW(WS_EX_APPWINDOW, WINDOW_CLASS, title.c_str(), WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU, 0,
                              0, options.width, options.height, nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
        if (!window_) throw std::runtime_error("cannot create the dashboard window");
        place(::GetDpiForWindow(window_), nullptr);
        start_web_view();
    }

    WebView2DashboardWindow(const WebView2DashboardWindow&) = delete;
    WebView2DashboardWindow& operator=(const WebView2DashboardWindow&) = delete;

    ~WebView2DashboardWindow() override {
        if (controller_) controller_->Close();
        if (window_) {
            ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
            ::DestroyWindow(window_);
        }
        // Tasks still queued are dropped; their callers see a broken promise and report a failure.
        std::lock_guard lock(tasks_mutex_);
        tasks_.clear();
    }

    void on_loaded(std::function<void()> handler) override { channel_.on_loaded(std::move(handler)); }
    void on_closing(std::function<bool()> handler) override { closing_ = std::move(handler); }

    bool show() override {
        return call_on_window_thread(false, [this] {
            ::ShowWindow(window_, ::IsIconic(window_) ? SW_RESTORE : SW_SHOW);
            ::SetForegroundWindow(window_);
            if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            return true;
        });
    }

    bool hide() override {
        return call_on_window_thread(false, [this] {
            ::ShowWindow(window_, SW_HIDE);
            return true;
        });
    }

    bool minimize() override {
        return call_on_window_thread(false, [this] {
            ::ShowWindow(window_, SW_MINIMIZE);
            return true;
        });
    }

    bool post_script(const std::string& script) override {
        post_to_window_thread([this, text = runnable(script)] { execute(text, nullptr); });
        return has_view_;
    }

    bool run_script(const std::string& script) override {
        auto answer = std::make_shared<ScriptAnswer>();
        auto start = [this, text = runnable(script), answer] { execute(text, answer); };
        if (on_window_thread()) {
            start();
            turn_loop_until([&] { return answer->given(); }, SCRIPT_RUN_LIMIT);
        } else {
            post_to_window_thread(start);
        }
        return answer->wait(SCRIPT_RUN_LIMIT);
    }

    std::optional<std::vector<std::string>> pick_folder() override {
        // Resolved here, off the window's thread: it reads the settings file.
        const std::string start = api_->get_active_backup_dir();
        using Chosen = std::optional<std::vector<std::string>>;
        return call_on_window_thread(Chosen{}, [this, start] { return run_folder_dialog(start); });
    }

private:
    // --- the window's thread -------------------------------------------------------------------

    bool on_window_thread() const { return ::GetWindowThreadProcessId(window_, nullptr) == ::GetCurrentThreadId(); }

    // The one hop to the window's thread: queues `task` and wakes the window's loop. Tasks are owned
    // by the queue, not by the message, so none is lost when a message is.
    void post_to_window_thread(std::function<void()> task) {
        {
            std::lock_guard lock(tasks_mutex_);
            tasks_.push_back(std::move(task));
        }
        ::PostMessageW(window_, TASKS_WAITING, 0, 0);
    }

    void run_waiting_tasks() {
        std::deque<std::function<void()>> now;
        {
            std::lock_guard lock(tasks_mutex_);
            now.swap(tasks_);
        }
        for (auto& task : now) {
            try {
                task();
            } catch (...) {
                // Nothing may unwind through the window procedure.
            }
        }
    }

    // Runs `task` on the window's thread and waits for its result; `failed` when it never ran.
    template <class Result, class Task>
    Result call_on_window_thread(Result failed, Task task) {
        if (on_window_thread()) return task();
        auto job = std::make_shared<std::packaged_task<Result()>>(std::move(task));
        std::future<Result> result = job->get_future();
        post_to_window_thread([job] { (*job)(); });
        try {
            return result.get();
        } catch (...) {
            return failed;
        }
    }

    // On the window's thread: keeps its loop turning until `done` holds or `limit` has passed, so
    // that an answer which arrives through the loop can be awaited there.
    static void turn_loop_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        MSG message;
        while (!done()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT,
                                          MWMO_INPUTAVAILABLE);
            while (!done() && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) {
                    ::PostQuitMessage(static_cast<int>(message.wParam));  // for the outer loop
                    return;
                }
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
        }
    }

    void register_class() {
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        type.lpfnWndProc = &WebView2DashboardWindow::window_procedure;
        type.hInstance = ::GetModuleHandleW(nullptr);
        type.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        type.hIcon = ::LoadIconW(type.hInstance, MAKEINTRESOURCEW(1));  // the program's own, if it has one
        type.lpszClassName = WINDOW_CLASS;
        if (!::RegisterClassExW(&type) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            throw std::runtime_error("cannot register the dashboard window's class");
    }

    // The page's CSS pixels stay width x height: the window is that many device-independent pixels
    // at `dpi`, centred on the primary monitor's work area, or in `suggested` after a DPI change.
    void place(UINT dpi, const RECT* suggested) {
        if (dpi == 0) dpi = DEFAULT_DPI;
        const int width = ::MulDiv(css_width_, static_cast<int>(dpi), static_cast<int>(DEFAULT_DPI));
        const int height = ::MulDiv(css_height_, static_cast<int>(dpi), static_cast<int>(DEFAULT_DPI));
        int left = 0, top = 0;
        if (suggested) {
            left = suggested->left;
            top = suggested->top;
        } else {
            MONITORINFO monitor{};
            monitor.cbSize = sizeof monitor;
            ::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
            const RECT& work = monitor.rcWork;
            left = work.left + ((work.right - work.left) - width) / 2;
            top = work.top + ((work.bottom - work.top) - height) / 2;
        }
        ::SetWindowPos(window_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void fit_view() {
        if (!controller_) return;
        RECT client{};
        ::GetClientRect(window_, &client);
        controller_->put_Bounds(client);
    }

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            auto* created = reinterpret_cast<CREATESTRUCTW*>(lparam);
            auto* owner = static_cast<WebView2DashboardWindow*>(created->lpCreateParams);
            owner->window_ = window;
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
        }
        auto* self = reinterpret_cast<WebView2DashboardWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self) return ::DefWindowProcW(window, message, wparam, lparam);
        return self->handle_message(message, wparam, lparam);
    }

    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
        switch (message) {
            case TASKS_WAITING: run_waiting_tasks(); return 0;
            case WM_ERASEBKGND: {
                // The saved theme's colour until the page paints.
                RECT client{};
                ::GetClientRect(window_, &client);
                ::FillRect(reinterpret_cast<HDC>(wparam), &client, brush_.get());
                return 1;
            }
            case WM_SIZE: fit_view(); return 0;
            case WM_MOVE:
                if (controller_) controller_->NotifyParentWindowPositionChanged();
                return 0;
            case WM_DPICHANGED: place(HIWORD(wparam), reinterpret_cast<const RECT*>(lparam)); return 0;
            case WM_SETFOCUS:
                if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
                return 0;
            case WM_SYSCOMMAND:
                // Fixed size: the system menu and a double click on the page's title area neither
                // maximise nor resize it.
                if ((wparam & 0xFFF0) == SC_MAXIMIZE || (wparam & 0xFFF0) == SC_SIZE) return 0;
                break;
            case WM_NCLBUTTONDBLCLK:
                if (wparam == HTCAPTION) return 0;
                break;
            case WM_CLOSE:
                if (closing_ && !closing_()) return 0;
                break;
            case WM_DESTROY: ::PostQuitMessage(0); return 0;
            default: break;
        }
        return ::DefWindowProcW(window_, message, wparam, lparam);
    }

    // The page's title area asked to be dragged, on a press of the left button. Runtimes with
    // non-client regions drag it themselves (the page's app-region), and the press never reaches
    // the page; on others the window's own move loop takes over while the button is still down.
    void start_drag() {
        const int primary = ::GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
        if (!(::GetAsyncKeyState(primary) & 0x8000)) return;
        POINT cursor{};
        ::GetCursorPos(&cursor);
        ::ReleaseCapture();
        ::PostMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION,
                       MAKELPARAM(static_cast<short>(cursor.x), static_cast<short>(cursor.y)));
    }

    std::optional<std::vector<std::string>> run_folder_dialog(const std::string& start) {
        ComPtr<IFileOpenDialog> dialog;
        if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                      reinterpret_cast<void**>(dialog.GetAddressOf()))))
            return std::nullopt;
        FILEOPENDIALOGOPTIONS options = 0;
        dialog->GetOptions(&options);
        dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR);
        dialog->SetTitle(L"Choose the backup folder");
        ComPtr<IShellItem> folder;
        if (SUCCEEDED(::SHCreateItemFromParsingName(widen(start).c_str(), nullptr, IID_IShellItem,
                                                    reinterpret_cast<void**>(folder.GetAddressOf()))))
            dialog->SetFolder(folder.Get());
        if (FAILED(dialog->Show(window_))) return std::nullopt;  // cancelled, too
        ComPtr<IShellItem> chosen;
        if (FAILED(dialog->GetResult(chosen.GetAddressOf()))) return std::nullopt;
        LPWSTR path = nullptr;
        if (FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
        return std::vector<std::string>{narrow(co_text(path))};
    }

    // --- the web view --------------------------------------------------------------------------

    void start_web_view() {
        const std::filesystem::path user_data = api_->settings().locations().config_dir / "WebView2";
        auto created = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            [this](HRESULT result, ICoreWebView2Environment* environment) {
                return on_environment(result, environment);
            });
        const HRESULT started = runtime_->create_environment(user_data, created.Get());
        if (FAILED(started)) throw std::runtime_error("cannot start the web view runtime");
    }

    // A runtime that was found but cannot make the view leaves the window empty and hidden; the
    // user is told, and the tray runs on.
    HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment) {
        if (FAILED(result) || !environment) {
            report_view_failure(FAILED(result) ? result : E_POINTER);
            return S_OK;
        }
        auto created = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
            [this](HRESULT made, ICoreWebView2Controller* controller) { return on_controller(made, controller); });
        const HRESULT started = environment->CreateCoreWebView2Controller(window_, created.Get());
        if (FAILED(started)) report_view_failure(started);
        return S_OK;
    }

    HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller) {
        ComPtr<ICoreWebView2> view;
        if (SUCCEEDED(result) && controller) controller->get_CoreWebView2(view.GetAddressOf());
        if (!view) {
            report_view_failure(FAILED(result) ? result : E_POINTER);
            return S_OK;
        }
        controller_ = controller;
        if (auto painted = query<ICoreWebView2Controller2>(controller, IID_ICoreWebView2Controller2)) {
            const COREWEBVIEW2_COLOR colour{255, GetRValue(background_), GetGValue(background_),
                                            GetBValue(background_)};
            painted->put_DefaultBackgroundColor(colour);
        }
        fit_view();
        controller_->put_IsVisible(TRUE);
        lock_down(view.Get());
        subscribe(view.Get());
        view_ = view;
        has_view_ = true;
        // The page loads only once the bridge is in place for it.
        auto injected = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, [this](HRESULT, LPCWSTR) {
                view_->Navigate(page_uri_.c_str());
                return S_OK;
            });
        return view_->AddScriptToExecuteOnDocumentCreated(widen(bridge_script(POST_FUNCTION)).c_str(), injected.Get());
    }

    // No browser furniture: only the page, its bridge and its own controls.
    void lock_down(ICoreWebView2* view) {
        ComPtr<ICoreWebView2Settings> settings;
        if (FAILED(view->get_Settings(settings.GetAddressOf())) || !settings) return;
        settings->put_AreDevToolsEnabled(developer_tools_);
        settings->put_AreDefaultContextMenusEnabled(developer_tools_);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
        settings->put_AreHostObjectsAllowed(FALSE);
        settings->put_IsWebMessageEnabled(TRUE);
        if (auto keys = query<ICoreWebView2Settings3>(settings.Get(), IID_ICoreWebView2Settings3))
            keys->put_AreBrowserAcceleratorKeysEnabled(developer_tools_);  // reload, zoom, find, print
        if (auto forms = query<ICoreWebView2Settings4>(settings.Get(), IID_ICoreWebView2Settings4)) {
            forms->put_IsGeneralAutofillEnabled(FALSE);
            forms->put_IsPasswordAutosaveEnabled(FALSE);
        }
        if (auto pinch = query<ICoreWebView2Settings5>(settings.Get(), IID_ICoreWebView2Settings5))
            pinch->put_IsPinchZoomEnabled(FALSE);
        if (auto swipe = query<ICoreWebView2Settings6>(settings.Get(), IID_ICoreWebView2Settings6))
            swipe->put_IsSwipeNavigationEnabled(FALSE);
        if (auto regions = query<ICoreWebView2Settings9>(settings.Get(), IID_ICoreWebView2Settings9))
            regions->put_IsNonClientRegionSupportEnabled(TRUE);
    }

    void subscribe(ICoreWebView2* view) {
        EventRegistrationToken token{};
        auto starting = make_handler<ICoreWebView2NavigationStartingEventHandler>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                return on_navigation_starting(args);
            });
        view->add_NavigationStarting(starting.Get(), &token);
        view->add_FrameNavigationStarting(starting.Get(), &token);
        view->add_NavigationCompleted(make_handler<ICoreWebView2NavigationCompletedEventHandler>(
                                          IID_ICoreWebView2NavigationCompletedEventHandler,
                                          [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                                              return on_navigation_completed(args);
                                          })
                                          .Get(),
                                      &token);
        view->add_NewWindowRequested(make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
                                         IID_ICoreWebView2NewWindowRequestedEventHandler,
                                         [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                             // No second window ever; a web address goes to the browser.
                                             args->put_Handled(TRUE);
                                             LPWSTR uri = nullptr;
                                             if (SUCCEEDED(args->get_Uri(&uri))) open_later(co_text(uri));
                                             return S_OK;
                                         })
                                         .Get(),
                                     &token);
        view->add_PermissionRequested(
            make_handler<ICoreWebView2PermissionRequestedEventHandler>(
                IID_ICoreWebView2PermissionRequestedEventHandler,
                [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                    args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);  // camera, location, notifications...
                    return S_OK;
                })
                .Get(),
            &token);
        view->add_WebMessageReceived(
            make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
                IID_ICoreWebView2WebMessageReceivedEventHandler,
                [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return on_web_message(args); })
                .Get(),
            &token);
    }

    // Only the page itself may be shown; a web link goes to the user's browser instead.
    HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
        LPWSTR uri = nullptr;
        if (FAILED(args->get_Uri(&uri))) {
            args->put_Cancel(TRUE);
            return S_OK;
        }
        const std::wstring address = co_text(uri);
        const auto path = path_of_file_uri(address);
        if (path && same_path(*path, page_)) {
            UINT64 id = 0;
            if (SUCCEEDED(args->get_NavigationId(&id))) page_loads_.insert(id);
            return S_OK;
        }
        args->put_Cancel(TRUE);
        open_later(address);
        return S_OK;
    }

    // A web address goes to the browser once the runtime's handler has returned: the shell may ask
    // the user which program to use, and modal UI inside a WebView2 handler is not supported.
    void open_later(const std::wstring& address) {
        if (is_web_address(address)) post_to_window_thread([address] { open_in_browser(address); });
    }

    HRESULT on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
        UINT64 id = 0;
        if (SUCCEEDED(args->get_NavigationId(&id)) && page_loads_.erase(id) > 0) channel_.page_loaded();
        return S_OK;
    }

    HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
        LPWSTR raw = nullptr;
        if (FAILED(args->TryGetWebMessageAsString(&raw))) return S_OK;  // not the bridge's: no id to answer
        channel_.receive(narrow(co_text(raw)), [this](const Json& id, const BridgeResult& result) {
            // A reply travels addressed to its call; a message without a number has nobody to hear it.
            if (view_ && id.is_number()) view_->PostWebMessageAsJson(widen(reply_message(id, result)).c_str());
        });
        return S_OK;
    }

    // The completion value is dropped: a function that returns a Promise or a DOM node would
    // otherwise be serialised for nothing.
    static std::wstring runnable(const std::string& script) { return widen(script + "\n;void 0"); }

    // On the window's thread: starts running `text`; `answer`, when there is one, learns whether it ran.
    void execute(const std::wstring& text, const std::shared_ptr<ScriptAnswer>& answer) {
        if (!view_) {
            if (answer) answer->give(false);
            return;
        }
        auto done = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
            IID_ICoreWebView2ExecuteScriptCompletedHandler, [answer](HRESULT result, LPCWSTR) {
                if (answer) answer->give(SUCCEEDED(result));
                return S_OK;
            });
        if (FAILED(view_->ExecuteScript(text.c_str(), done.Get())) && answer) answer->give(false);
    }

    std::shared_ptr<Api> api_;
    std::unique_ptr<RuntimeLoader> runtime_;
    std::filesystem::path page_;
    std::wstring page_uri_;
    COLORREF background_;
    bool developer_tools_;
    int css_width_;
    int css_height_;
    UniqueBrush brush_;
    HWND window_ = nullptr;
    ComPtr<ICoreWebView2Controller> controller_;  // touched on the window's thread only
    ComPtr<ICoreWebView2> view_;                  // touched on the window's thread only
    std::atomic<bool> has_view_{false};           // view_ is set; read by any thread
    std::set<UINT64> page_loads_;                 // navigations to the page under way; window's thread only
    std::function<bool()> closing_;               // set before the loop runs, then only read
    std::mutex tasks_mutex_;                      // guards tasks_
    std::deque<std::function<void()>> tasks_;
    BridgeChannel channel_;  // last: its workers use the members above
};

BOOL CALLBACK set_icon_of_dashboard(HWND window, LPARAM icons) {
    wchar_t name[64] = {};
    if (::GetClassNameW(window, name, 64) && std::wstring_view(name) == WINDOW_CLASS) {
        const auto* pair = reinterpret_cast<const HICON*>(icons);
        if (pair[0]) ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(pair[0]));
        if (pair[1]) ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(pair[1]));
    }
    return TRUE;
}

}  // namespace

std::shared_ptr<DashboardWindow> create_dashboard_window(const DashboardWindowOptions& options,
                                                         std::shared_ptr<Api> api) {
    // The web view's thread is a single-threaded apartment; so is the folder dialog's.
    const HRESULT apartment = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(apartment)) throw std::runtime_error("cannot enter a single-threaded apartment");
    std::unique_ptr<RuntimeLoader> runtime = RuntimeLoader::load(running_executable().parent_path());
    if (auto problem = runtime_problem(runtime.get()))
        return missing_runtime_window(std::move(*problem), std::move(api));
    return std::make_shared<WebView2DashboardWindow>(options, std::move(api), std::move(runtime));
}

void run_window_loop(const std::filesystem::path& icon_path) {
    // A missing or undecodable icon leaves the program's own; the loop runs all the same.
    UniqueIcon big(
        static_cast<HICON>(::LoadImageW(nullptr, icon_path.c_str(), IMAGE_ICON, ::GetSystemMetrics(SM_CXICON),
                                        ::GetSystemMetrics(SM_CYICON), LR_LOADFROMFILE)));
    UniqueIcon small(
        static_cast<HICON>(::LoadImageW(nullptr, icon_path.c_str(), IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                        ::GetSystemMetrics(SM_CYSMICON), LR_LOADFROMFILE)));
    HICON icons[2] = {big.get(), small.get()};
    ::EnumThreadWindows(::GetCurrentThreadId(), set_icon_of_dashboard, reinterpret_cast<LPARAM>(icons));
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

}  // namespace quarn
