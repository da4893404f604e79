// The dashboard window on Win32 and Microsoft Edge WebView2.
#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>
#include <WebView2.h>
#include <wrl/client.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "app/api.h"
#include "platform/wide_text_windows.h"
#include "shell/bridge_channel.h"
#include "shell/com_handler_webview2.h"
#include "shell/dashboard_window.h"
#include "shell/file_uri_windows.h"
#include "shell/missing_runtime_webview2.h"
#include "shell/program_location.h"
#include "shell/runtime_loader_webview2.h"
#include "shell/view_recovery.h"
#include "shell/window_handles_windows.h"

namespace quarn {

namespace {

using Microsoft::WRL::ComPtr;

constexpr wchar_t WINDOW_CLASS[] = L"QUARN_Backup_Tavorin_Dashboard";
constexpr UINT TASKS_WAITING = WM_APP + 1;  // the window's thread has tasks queued
// Sent by the window loop with the icon file's path (a const std::filesystem::path* in lparam).
constexpr UINT ICON_FILE = WM_APP + 2;
constexpr UINT DEFAULT_DPI = USER_DEFAULT_SCREEN_DPI;
// A view whose processes stopped is made again at most this often.
constexpr std::size_t RECOVERIES_PER_SPAN = 3;
constexpr auto RECOVERY_SPAN = std::chrono::minutes(1);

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

class WebView2DashboardWindow final : public DashboardWindow,
                                      public std::enable_shared_from_this<WebView2DashboardWindow> {
public:
    WebView2DashboardWindow(const DashboardWindowOptions& options, std::shared_ptr<Api> api)
        : api_(api),
          page_(normal_path(std::filesystem::absolute(options.page))),
          page_uri_(file_uri_of(page_)),
          data_folder_(api->settings().locations().config_dir / "WebView2"),
          background_(colour_of(options.background)),
          developer_tools_(options.developer_tools),
          css_width_(options.width),
          css_height_(options.height),
          recoveries_(RECOVERIES_PER_SPAN, RECOVERY_SPAN),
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
        place(nullptr);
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

    // On the window's thread, once the object is owned: the installer's answer about the runtime
    // first, then the view, or the notice of why there is none.
    void start() {
        adopt_installer_notice(*api_);
        start_view(false);
    }

    void on_loaded(std::function<void()> handler) override { channel_.on_loaded(std::move(handler)); }
    void on_closing(std::function<bool()> handler) override { closing_ = std::move(handler); }

    // Without a view the window stays hidden (never an empty frame): the runtime is looked for
    // again, and the user hears why there is no dashboard unless a view is on its way.
    bool show() override {
        return call_on_window_thread(false, [this] {
            if (!view_) {
                asked_ = true;
                show_when_loaded_ = true;
                if (!making_view_) start_view(true);
                return false;
            }
            show_now();
            return true;
        });
    }

    bool hide() override {
        return call_on_window_thread(false, [this] {
            ::ShowWindow(window_, SW_HIDE);
            // A newer runtime waited for the window to be out of the user's way.
            if (update_waiting_) remake_view();
            return true;
        });
    }

    bool minimize() override {
        return call_on_window_thread(false, [this] {
            if (view_) ::ShowWindow(window_, SW_MINIMIZE);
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

    std::optional<std::vector<std::string>> pick_folder(const std::filesystem::path& start) override {
        using Chosen = std::optional<std::vector<std::string>>;
        return call_on_window_thread(
            Chosen{}, [this, start] { return run_folder_dialog(start); }, std::nullopt);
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

    // Runs `task` on the window's thread and waits for its result, at most `limit` (none: for as long
    // as the user takes, for a dialog); `failed` when it did not run in time.
    template <class Result, class Task>
    Result call_on_window_thread(Result failed, Task task,
                                 std::optional<std::chrono::milliseconds> limit = SCRIPT_RUN_LIMIT) {
        if (on_window_thread()) return task();
        auto job = std::make_shared<std::packaged_task<Result()>>(std::move(task));
        std::future<Result> result = job->get_future();
        post_to_window_thread([job] { (*job)(); });
        try {
            if (limit && result.wait_for(*limit) != std::future_status::ready) return failed;
            return result.get();
        } catch (...) {
            return failed;
        }
    }

    void show_now() {
        ::ShowWindow(window_, ::IsIconic(window_) ? SW_RESTORE : SW_SHOW);
        ::SetForegroundWindow(window_);
        if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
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

    // The page's CSS pixels stay width x height: the window is that many pixels at the view's scale
    // (the monitor's DPI times Windows' text size), centred on its monitor's work area, or at
    // `suggested` after a DPI change. Before there is a view, the DPI alone gives the scale.
    void place(const RECT* suggested) {
        const double scale = view_scale();
        pinned_width_ = static_cast<int>(std::lround(css_width_ * scale));
        pinned_height_ = static_cast<int>(std::lround(css_height_ * scale));
        int left = 0, top = 0;
        if (suggested) {
            left = suggested->left;
            top = suggested->top;
        } else {
            MONITORINFO monitor{};
            monitor.cbSize = sizeof monitor;
            ::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
            const RECT& work = monitor.rcWork;
            left = work.left + ((work.right - work.left) - pinned_width_) / 2;
            top = work.top + ((work.bottom - work.top) - pinned_height_) / 2;
        }
        placing_ = true;
        ::SetWindowPos(window_, nullptr, left, top, pinned_width_, pinned_height_, SWP_NOZORDER | SWP_NOACTIVATE);
        placing_ = false;
    }

    double dpi_scale() const {
        const UINT dpi = ::GetDpiForWindow(window_);
        return static_cast<double>(dpi == 0 ? DEFAULT_DPI : dpi) / DEFAULT_DPI;
    }

    // The scale the view draws the page at: the controller's when it has one, else the DPI's times
    // the text size last seen.
    double view_scale() const {
        if (auto scaled = query<ICoreWebView2Controller3>(controller_.Get(), IID_ICoreWebView2Controller3)) {
            double scale = 0;
            if (SUCCEEDED(scaled->get_RasterizationScale(&scale)) && scale > 0) return scale;
        }
        return dpi_scale() * text_scale_;
    }

    // The controller's scale changed (a DPI change, or the text size in Windows' settings). A
    // window not shown yet is centred afresh; a shown one keeps its place.
    void follow_scale() {
        const double dpi = dpi_scale();
        const double scale = view_scale();
        if (dpi > 0) text_scale_ = scale / dpi;
        if (!::IsWindowVisible(window_)) {
            place(nullptr);
            return;
        }
        RECT frame{};
        ::GetWindowRect(window_, &frame);
        place(&frame);
    }

    // The window's icons at its DPI, from the icon file the window loop named.
    void load_icons() {
        if (icon_file_.empty()) return;
        UINT dpi = ::GetDpiForWindow(window_);
        if (dpi == 0) dpi = DEFAULT_DPI;
        UniqueIcon big(static_cast<HICON>(::LoadImageW(nullptr, icon_file_.c_str(), IMAGE_ICON,
                                                       ::GetSystemMetricsForDpi(SM_CXICON, dpi),
                                                       ::GetSystemMetricsForDpi(SM_CYICON, dpi), LR_LOADFROMFILE)));
        UniqueIcon small(static_cast<HICON>(::LoadImageW(nullptr, icon_file_.c_str(), IMAGE_ICON,
                                                         ::GetSystemMetricsForDpi(SM_CXSMICON, dpi),
                                                         ::GetSystemMetricsForDpi(SM_CYSMICON, dpi), LR_LOADFROMFILE)));
        // A missing or undecodable icon leaves the program's own.
        if (big) ::SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big.get()));
        if (small) ::SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small.get()));
        // The window holds the handles it was given; the old ones may go now.
        if (big) big_icon_ = std::move(big);
        if (small) small_icon_ = std::move(small);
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
            case WM_DPICHANGED:
                place(reinterpret_cast<const RECT*>(lparam));
                load_icons();
                return 0;
            case ICON_FILE:
                icon_file_ = *reinterpret_cast<const std::filesystem::path*>(lparam);
                load_icons();
                return 0;
            case WM_GETMINMAXINFO: {
                // Fixed size: neither a maximise (Win+Up, a double click on the title area, Aero
                // Snap) nor a drag of an edge makes it larger or smaller.
                if (pinned_width_ <= 0) break;
                auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
                limits->ptMinTrackSize = {pinned_width_, pinned_height_};
                limits->ptMaxTrackSize = {pinned_width_, pinned_height_};
                limits->ptMaxSize = {pinned_width_, pinned_height_};
                return 0;
            }
            case WM_WINDOWPOSCHANGING: {
                auto* position = reinterpret_cast<WINDOWPOS*>(lparam);
                if (!placing_ && pinned_width_ > 0 && !(position->flags & SWP_NOSIZE)) {
                    position->cx = pinned_width_;
                    position->cy = pinned_height_;
                }
                break;
            }
            case WM_SETFOCUS:
                if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
                return 0;
            case WM_SYSCOMMAND:
                // Fixed size: the system menu and a double click on the page's title area neither
                // maximise nor resize it.
                if ((wparam & 0xFFF0) == SC_MAXIMIZE || (wparam & 0xFFF0) == SC_SIZE) return 0;
                // The taskbar's restore of a window that has no view: nothing to show.
                if ((wparam & 0xFFF0) == SC_RESTORE && !view_) return 0;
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

    std::optional<std::vector<std::string>> run_folder_dialog(const std::filesystem::path& start) {
        ComPtr<IFileOpenDialog> dialog;
        if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                      reinterpret_cast<void**>(dialog.GetAddressOf()))))
            return std::nullopt;
        FILEOPENDIALOGOPTIONS options = 0;
        dialog->GetOptions(&options);
        dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR);
        dialog->SetTitle(L"Choose the backup folder");
        ComPtr<IShellItem> folder;
        if (SUCCEEDED(::SHCreateItemFromParsingName(start.c_str(), nullptr, IID_IShellItem,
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

    // On the window's thread: makes the environment and then the controller; every failure on the
    // way leaves the program without a view, as with no runtime. `asked`: the user asked for the
    // dashboard, and is told again when there is none.
    void start_view(bool asked) {
        asked_ = asked_ || asked;
        if (!runtime_) runtime_ = RuntimeLoader::load(running_executable().parent_path());
        if (auto problem = runtime_problem(runtime_.get())) {
            go_without_view(std::move(*problem));
            return;
        }
        making_view_ = true;
        auto created = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            [this](HRESULT result, ICoreWebView2Environment* environment) {
                return on_environment(result, environment);
            });
        // A synchronous failure (the data folder refused, a full disk, a runtime being removed) is
        // one like any other.
        const HRESULT started = runtime_->create_environment(data_folder_, created.Get());
        if (FAILED(started)) go_without_view(view_failure(started, ViewStep::environment, data_folder_));
    }

    HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment) {
        if (FAILED(result) || !environment) {
            go_without_view(view_failure(FAILED(result) ? result : E_POINTER, ViewStep::environment, data_folder_));
            return S_OK;
        }
        environment_ = environment;
        // A newer runtime was installed: the view moves to it when the user is not looking.
        EventRegistrationToken token{};
        environment->add_NewBrowserVersionAvailable(make_handler<ICoreWebView2NewBrowserVersionAvailableEventHandler>(
                                                        IID_ICoreWebView2NewBrowserVersionAvailableEventHandler,
                                                        [this](ICoreWebView2Environment*, IUnknown*) {
                                                            post_to_window_thread([this] { on_new_runtime(); });
                                                            return S_OK;
                                                        })
                                                        .Get(),
                                                    &token);
        auto created = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
            [this](HRESULT made, ICoreWebView2Controller* controller) { return on_controller(made, controller); });
        const HRESULT started = environment->CreateCoreWebView2Controller(window_, created.Get());
        if (FAILED(started)) go_without_view(view_failure(started, ViewStep::controller, data_folder_));
        return S_OK;
    }

    HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller) {
        ComPtr<ICoreWebView2> view;
        if (SUCCEEDED(result) && controller) controller->get_CoreWebView2(view.GetAddressOf());
        if (!view) {
            go_without_view(view_failure(FAILED(result) ? result : E_POINTER, ViewStep::controller, data_folder_));
            return S_OK;
        }
        controller_ = controller;
        making_view_ = false;
        asked_ = false;
        problem_.reset();
        if (auto painted = query<ICoreWebView2Controller2>(controller, IID_ICoreWebView2Controller2)) {
            const COREWEBVIEW2_COLOR colour{255, GetRValue(background_), GetGValue(background_),
                                            GetBValue(background_)};
            painted->put_DefaultBackgroundColor(colour);
        }
        if (auto scaled = query<ICoreWebView2Controller3>(controller, IID_ICoreWebView2Controller3)) {
            EventRegistrationToken token{};
            scaled->add_RasterizationScaleChanged(make_handler<ICoreWebView2RasterizationScaleChangedEventHandler>(
                                                      IID_ICoreWebView2RasterizationScaleChangedEventHandler,
                                                      [this](ICoreWebView2Controller*, IUnknown*) {
                                                          follow_scale();
                                                          return S_OK;
                                                      })
                                                      .Get(),
                                                  &token);
        }
        follow_scale();  // the text size may make the window larger than the DPI alone
        fit_view();
        controller_->put_IsVisible(TRUE);
        lock_down(view.Get());
        subscribe(view.Get());
        view_ = view;
        has_view_ = true;
        // The page loads only once the bridge is in place for it.
        auto injected = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, [this](HRESULT, LPCWSTR) {
                if (view_) view_->Navigate(page_uri_.c_str());
                return S_OK;
            });
        return view_->AddScriptToExecuteOnDocumentCreated(widen(bridge_script(POST_FUNCTION)).c_str(), injected.Get());
    }

    // Lets go of the view, its controller and its environment; the window stays, hidden.
    void drop_view() {
        has_view_ = false;
        if (controller_) controller_->Close();
        view_.Reset();
        controller_.Reset();
        environment_.Reset();
        page_loads_.clear();
    }

    // No view: the window is hidden, Auto-Pilot runs as the page would have armed it, and the user is
    // told what is wrong (at start only when the settings do not say so already).
    void go_without_view(RuntimeProblem problem) {
        drop_view();
        making_view_ = false;
        ::ShowWindow(window_, SW_HIDE);
        problem_ = problem;
        const bool asked = asked_;
        asked_ = false;
        show_when_loaded_ = false;
        if (!armed_without_view_) {
            armed_without_view_ = true;
            run_aside([](WebView2DashboardWindow& self) { arm_auto_pilot_as_the_page_would(*self.api_); });
        }
        run_aside([problem = std::move(problem), asked](WebView2DashboardWindow& self) {
            if (!asked && !notice_is_due(self.api_->settings().load_config(), problem)) return;
            self.tell(problem, !asked);
        });
    }

    // One dialog at a time; only the answer to the one at start is remembered. The next dialog may
    // come as soon as this one is closed: a dashboard asked for right after is never left unanswered.
    void tell(const RuntimeProblem& problem, bool remember) {
        if (telling_.exchange(true)) return;
        const int answer = ask_about_runtime(problem, !remember);
        telling_ = false;
        if (answer == IDYES) open_runtime_download_page();
        if (remember && answer != 0) {
            try {
                api_->settings().update([&problem](Json& record) { record[RUNTIME_NOTICE_KEY] = problem.key(); });
            } catch (const std::exception&) {
                // Not remembered: the user is asked again at the next start.
            }
        }
    }

    // Runs `work` on a thread of its own, holding the window while it runs: a dialog or a scan must
    // not hold up the window's loop.
    template <class Work>
    void run_aside(Work work) {
        try {
            std::thread([self = shared_from_this(), work = std::move(work)] { work(*self); }).detach();
        } catch (const std::exception&) {
            // No thread: the user is not told, and the program runs on.
        }
    }

    // The runtime's processes failed. The browser process gone takes the controller with it: it is
    // made again. A renderer gone or hung leaves an error page without the bridge: the page is
    // loaded again. Each at most a few times a minute; beyond that the program runs on without a
    // view until the user asks for the dashboard.
    HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
        const bool browser = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
        const bool renderer = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
                              kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
        if (!browser && !renderer) return S_OK;  // the runtime brings back its other processes itself
        // Out of the runtime's handler first: the view may be let go of.
        post_to_window_thread([this, browser] { recover(browser); });
        return S_OK;
    }

    void recover(bool browser) {
        if (!recoveries_.allow(std::chrono::steady_clock::now())) {
            go_without_view(view_failure(E_FAIL, ViewStep::recovery, data_folder_));
            return;
        }
        quiet_load_ = true;  // the page comes back; the window stays as the user left it
        if (browser || !view_) {
            remake_view();
        } else if (FAILED(view_->Reload())) {
            remake_view();
        }
    }

    void remake_view() {
        update_waiting_ = false;
        quiet_load_ = true;
        drop_view();
        start_view(false);
    }

    // A newer runtime: at once when the window is hidden, else once it is.
    void on_new_runtime() {
        if (!view_) return;
        if (::IsWindowVisible(window_)) {
            update_waiting_ = true;
            return;
        }
        remake_view();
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
        view->add_ProcessFailed(
            make_handler<ICoreWebView2ProcessFailedEventHandler>(
                IID_ICoreWebView2ProcessFailedEventHandler,
                [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) { return on_process_failed(args); })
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

    // A load of the page: the loaded handler runs, unless the page came back after a failure of
    // the runtime (the window stays as it was). A dashboard the user asked for shows now.
    HRESULT on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
        UINT64 id = 0;
        if (FAILED(args->get_NavigationId(&id)) || page_loads_.erase(id) == 0) return S_OK;
        if (!quiet_load_) channel_.page_loaded();
        quiet_load_ = false;
        if (show_when_loaded_) {
            show_when_loaded_ = false;
            show_now();
        }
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
    std::filesystem::path page_;
    std::wstring page_uri_;
    std::filesystem::path data_folder_;  // the web view's own, in the settings folder
    COLORREF background_;
    bool developer_tools_;
    int css_width_;
    int css_height_;
    UniqueBrush brush_;
    HWND window_ = nullptr;
    // Touched on the window's thread only.
    std::unique_ptr<RuntimeLoader> runtime_;
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> view_;
    std::optional<RuntimeProblem> problem_;  // why there is no view, when there is none
    bool making_view_ = false;               // an environment or controller is on its way
    bool asked_ = false;                     // the user asked for the dashboard while it was made
    bool show_when_loaded_ = false;          // ...and it shows once its page has loaded
    bool quiet_load_ = false;                // the next load brings the page back after a failure
    bool update_waiting_ = false;            // a newer runtime waits for the window to be hidden
    bool armed_without_view_ = false;        // Auto-Pilot was armed from the settings once
    bool placing_ = false;                   // the window's own SetWindowPos is under way
    int pinned_width_ = 0;                   // the size every move and maximise keeps
    int pinned_height_ = 0;
    double text_scale_ = 1.0;  // the view's scale over the DPI's: Windows' text size
    RecoveryBudget recoveries_;
    std::filesystem::path icon_file_;
    UniqueIcon big_icon_;
    UniqueIcon small_icon_;
    std::atomic<bool> telling_{false};   // a dialog about the runtime is up
    std::atomic<bool> has_view_{false};  // view_ is set; read by any thread
    std::set<UINT64> page_loads_;        // navigations to the page under way; window's thread only
    std::function<bool()> closing_;      // set before the loop runs, then only read
    std::mutex tasks_mutex_;             // guards tasks_
    std::deque<std::function<void()>> tasks_;
    BridgeChannel channel_;  // last: its workers use the members above
};

BOOL CALLBACK name_icon_file(HWND window, LPARAM icon_path) {
    wchar_t name[64] = {};
    if (::GetClassNameW(window, name, 64) && std::wstring_view(name) == WINDOW_CLASS)
        ::SendMessageW(window, ICON_FILE, 0, icon_path);
    return TRUE;
}

}  // namespace

std::shared_ptr<DashboardWindow> create_dashboard_window(const DashboardWindowOptions& options,
                                                         std::shared_ptr<Api> api) {
    // The web view's thread is a single-threaded apartment; so is the folder dialog's.
    const HRESULT apartment = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(apartment)) throw std::runtime_error("cannot enter a single-threaded apartment");
    auto window = std::make_shared<WebView2DashboardWindow>(options, std::move(api));
    window->start();
    return window;
}

void run_window_loop(const std::filesystem::path& icon_path) {
    // The window loads its icons at its own DPI, and again when that changes.
    ::EnumThreadWindows(::GetCurrentThreadId(), name_icon_file, reinterpret_cast<LPARAM>(&icon_path));
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

}  // namespace quarn
