// A stand-in for the WebView2 runtime, for the desktop program's tests under Wine, where no real
// runtime can run. Built as EBWebView\x64\EmbeddedBrowserWebView.dll in a folder that the SDK's
// loader is pointed at (WEBVIEW2_BROWSER_EXECUTABLE_FOLDER), it exports the entry point that the
// loader calls and implements the environment, controller, settings and web view far enough to
// write down what the program asks of them, one line each, in the file QUARN_STANDIN_LOG:
//   environment <user data folder>      controller           background <r> <g> <b>
//   setting <name> <0|1>                script <the injected script as a JSON string>
//   navigate <uri>                      (the program asked for it)
//   navigation <uri> allowed|refused    loaded <uri>
//   new-window <uri> handled|unhandled  execute <script as a JSON string>    post <JSON>
//   reload (the program asked for it)   close-controller                     scale <the scale>
// The test drives the "page" through lines it appends to the file QUARN_STANDIN_COMMANDS:
//   message <text>    the page posts <text> (window.chrome.webview.postMessage)
//   navigate <uri>    the page navigates to <uri>
//   open <uri>        the page calls window.open(<uri>)
//   close             the user closes the window
//   crash browser     the runtime's browser process exits (the controller is gone with it)
//   crash renderer    the page's renderer process exits (an error page without the bridge)
//   new-version       a newer runtime was installed
//   scale <number>    the view's scale changes (the DPI, or Windows' text size)
// QUARN_STANDIN_FAIL makes it fail, as a broken installation would: "controller" (the view cannot
// be made), "environment" (the environment cannot, reported to the handler), "environment-now" (the
// entry point refuses at once, as with a data folder it may not write), "execute" (no ExecuteScript
// ever completes, as with a renderer that hangs). QUARN_STANDIN_SCALE is the view's first scale (1).
//
// The interfaces are filled in C style (CINTERFACE): every method starts as "not implemented",
// then the ones the program uses are set by name, so the compiler checks each one's signature.
// On x64 every method shares one calling convention, which is what makes the generic default
// safe to call. Objects are never freed: they live as long as the test's process.
#define CINTERFACE
#define COBJMACROS
#include <windows.h>
#include <WebView2.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/wide_text_windows.h"

namespace {

using quarn::narrow;
using quarn::widen;

// Gives an empty string when the variable is unset, empty or too long. On success the call returns
// the length without the terminator, but when the buffer is too small it returns the size needed,
// terminator included, so a result of 32768 or more means that value was not filled in.
std::wstring environment(const wchar_t* name) {
    wchar_t value[32768];
    DWORD length = ::GetEnvironmentVariableW(name, value, 32768);
    return length > 0 && length < 32768 ? std::wstring(value, length) : std::wstring();
}

std::mutex log_mutex;  // guards appends to the log file

// Opens, appends and closes the file on each call, so a line is out of the stream's buffer by the
// time this returns and a test can read it while the program runs. Binary mode keeps the line feed
// from turning into CR LF. A log that cannot be opened loses the line silently.
void record(const std::string& line) {
    std::lock_guard lock(log_mutex);
    std::ofstream file(std::filesystem::path(environment(L"QUARN_STANDIN_LOG")), std::ios::app | std::ios::binary);
    file << line << "\n";
}

// Escapes line breaks and quotes, so that a script of many lines still takes one line of the log.
std::string quoted(const std::wstring& text) { return nlohmann::json(narrow(text)).dump(); }

// The caller owns the result and frees it with CoTaskMemFree, as COM asks for strings handed out
// through a parameter. That is why neither new nor a pointer into the object's own string would
// do. Null when the allocation fails.
LPWSTR co_copy(const std::wstring& text) {
    // One more for the terminator: "abc" takes 4 characters of 2 bytes, 8 bytes in all.
    auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy) std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
    return copy;
}

// ---- tasks on the program's window thread, after the current call has returned -----------------

constexpr UINT TASK_MESSAGE = WM_APP + 7;
// Lets the window procedure tell its own timer from others.
constexpr UINT_PTR COMMAND_TIMER = 1;
HWND dispatcher = nullptr;  // a message-only window on the program's window thread
std::mutex tasks_mutex;     // guards tasks
std::deque<std::function<void()>> tasks;
std::streamoff commands_read = 0;  // how far the commands file has been read; window thread only

// Queues the task first and then posts a message, so the window thread finds it when it wakes.
// Posting only queues, even from the window thread itself, so the task cannot run inside the call
// that asked for it. start_dispatcher must have run before: with a null window the message would
// go to the calling thread's queue and never reach dispatcher_procedure.
void later(std::function<void()> task) {
    {
        std::lock_guard lock(tasks_mutex);
        tasks.push_back(std::move(task));
    }
    ::PostMessageW(dispatcher, TASK_MESSAGE, 0, 0);
}

void run_command(const std::string& line);

// Runs on each timer tick and opens the file afresh, carrying on from commands_read. A file that
// does not exist yet is no error; the next tick tries again.
void read_commands() {
    std::ifstream file(std::filesystem::path(environment(L"QUARN_STANDIN_COMMANDS")), std::ios::binary);
    if (!file) return;
    file.seekg(commands_read);
    std::string line;
    // Only whole lines: a line without its line feed is still being written.
    while (std::getline(file, line) && !file.eof()) {
        // Example: with "close\nope" in the file, "close" is read and the offset becomes 6; "ope"
        // meets the end of the file, so the offset stays 6 and the next tick reads that line again
        // from its start. The offset is stored before the command runs, so that a tick arriving
        // while a handler runs its own message loop does not repeat this line. Binary mode makes
        // it a plain byte count.
        commands_read = file.tellg();
        // Accepts commands written with CR LF too.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        run_command(line);
    }
}

// Runs on the thread that created the window, which is how queued tasks and test commands reach
// the program's handlers on the thread they expect.
LRESULT CALLBACK dispatcher_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == TASK_MESSAGE) {
        std::deque<std::function<void()>> now;
        {
            std::lock_guard lock(tasks_mutex);
            // Takes the whole queue under the lock and runs it without the lock. A task may call
            // later again, for example when a handler calls Navigate, and locking the same mutex
            // twice on one thread would hang. Such a task waits for its own message. One message
            // can empty the queue for several; the others then find nothing to do.
            now.swap(tasks);
        }
        for (auto& task : now) task();
        return 0;
    }
    if (message == WM_TIMER && wparam == COMMAND_TIMER) {
        read_commands();
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

// Must be called on the thread that runs the program's message loop: a window and its timer
// deliver their messages to the thread that created them. A further call does nothing.
void start_dispatcher() {
    if (dispatcher) return;
    WNDCLASSW type{};
    type.lpfnWndProc = dispatcher_procedure;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.lpszClassName = L"QUARN_WebView2_Standin";
    ::RegisterClassW(&type);
    // HWND_MESSAGE makes a window that is never shown and gets no broadcasts.
    dispatcher =
        ::CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, nullptr);
    ::SetTimer(dispatcher, COMMAND_TIMER, 50, nullptr);
}

// ---- the generic parts of every object ---------------------------------------------------------------

HRESULT STDMETHODCALLTYPE not_implemented() { return E_NOTIMPL; }

// Treats the table as an array of pointers and fills every slot, so a method that nobody sets
// returns E_NOTIMPL instead of jumping to a wild address. This holds because the table consists of
// function pointers alone: 5 methods take 40 bytes on x64, and 40 / 8 gives 5 slots.
template <class Table>
Table* unimplemented_table() {
    auto* table = new Table;
    auto** slots = reinterpret_cast<void**>(table);
    for (std::size_t i = 0; i < sizeof(Table) / sizeof(void*); ++i)
        slots[i] = reinterpret_cast<void*>(&not_implemented);
    return table;
}

// An object: the interface callers hold (its table pointer first), then the IIDs it answers to.
template <class Interface>
struct Object {
    // Must stay the first member, and the structs derived from Object must have no virtual
    // functions. Callers hold the address of face, and the methods cast it straight back to the
    // whole object, which works only while both start at the same address.
    Interface face{};
    std::vector<IID> iids;
};

// Hands out the same pointer for every IID in the list. That is valid because a newer version of a
// COM interface begins with the methods of the older ones, so one table serves them all. No
// reference is added, since none are counted.
template <class Interface>
HRESULT STDMETHODCALLTYPE query(Interface* self, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    auto* object = reinterpret_cast<Object<Interface>*>(self);
    // IUnknown is answered for every object, so the lists of IIDs leave it out.
    if (::IsEqualIID(iid, IID_IUnknown)) {
        *out = self;
        return S_OK;
    }
    for (const IID& known : object->iids) {
        if (::IsEqualIID(iid, known)) {
            *out = self;
            return S_OK;
        }
    }
    *out = nullptr;
    // COM requires the out pointer to be null when the interface is not supported.
    return E_NOINTERFACE;
}

// Serves as both AddRef and Release. The constant 1 tells callers that the object is still alive,
// whatever they release.
template <class Interface>
ULONG STDMETHODCALLTYPE kept(Interface*) {
    return 1;
}

// Fills in the defaults first and then the three IUnknown methods; the caller sets its own methods
// last. Any other order would overwrite them with "not implemented".
template <class Interface, class Table>
Table* table_for() {
    Table* table = unimplemented_table<Table>();
    table->QueryInterface = &query<Interface>;
    table->AddRef = &kept<Interface>;
    table->Release = &kept<Interface>;
    return table;
}

// Made is the type to allocate. An object with state of its own passes a struct derived from
// Object<Interface>; the others use the default.
template <class Interface, class Table, class Made = Object<Interface>>
Made* make(Table* table, std::vector<IID> iids) {
    auto* object = new Made;
    object->face.lpVtbl = reinterpret_cast<decltype(object->face.lpVtbl)>(table);
    object->iids = std::move(iids);
    return object;
}

// ---- event arguments -----------------------------------------------------------------------------------

struct NavigationStarting : Object<ICoreWebView2NavigationStartingEventArgs> {
    std::wstring uri;
    UINT64 id = 0;
    // Written by the program's handler through put_Cancel and read by navigate once all handlers
    // have run.
    BOOL cancel = FALSE;
};

NavigationStarting* navigation_starting(const std::wstring& uri, UINT64 id) {
    using I = ICoreWebView2NavigationStartingEventArgs;
    // Built on the first call and shared by all later objects of this kind. The lambdas capture
    // nothing, as they must to become plain function pointers, so they reach their state through
    // self.
    static auto* table = [] {
        auto* t = table_for<I, ICoreWebView2NavigationStartingEventArgsVtbl>();
        t->get_Uri = [](I* self, LPWSTR* out) -> HRESULT {
            *out = co_copy(reinterpret_cast<NavigationStarting*>(self)->uri);
            return S_OK;
        };
        t->get_NavigationId = [](I* self, UINT64* out) -> HRESULT {
            *out = reinterpret_cast<NavigationStarting*>(self)->id;
            return S_OK;
        };
        // Every navigation counts as started by the user and not redirected, whoever asked for it.
        t->get_IsUserInitiated = [](I*, BOOL* user) -> HRESULT {
            *user = TRUE;
            return S_OK;
        };
        t->get_IsRedirected = [](I*, BOOL* redirected) -> HRESULT {
            *redirected = FALSE;
            return S_OK;
        };
        t->put_Cancel = [](I* self, BOOL cancel) -> HRESULT {
            reinterpret_cast<NavigationStarting*>(self)->cancel = cancel;
            return S_OK;
        };
        t->get_Cancel = [](I* self, BOOL* cancel) -> HRESULT {
            *cancel = reinterpret_cast<NavigationStarting*>(self)->cancel;
            return S_OK;
        };
        return t;
    }();
    auto* args = make<I, ICoreWebView2NavigationStartingEventArgsVtbl, NavigationStarting>(
        table, {IID_ICoreWebView2NavigationStartingEventArgs});
    args->uri = uri;
    args->id = id;
    return args;
}

struct NavigationCompleted : Object<ICoreWebView2NavigationCompletedEventArgs> {
    UINT64 id = 0;
    BOOL success = TRUE;
};

// The id must be that of the matching navigation_starting, so that the program can pair the two
// events.
NavigationCompleted* navigation_completed(UINT64 id, BOOL success) {
    using I = ICoreWebView2NavigationCompletedEventArgs;
    static auto* table = [] {
        auto* t = table_for<I, ICoreWebView2NavigationCompletedEventArgsVtbl>();
        t->get_IsSuccess = [](I* self, BOOL* out) -> HRESULT {
            *out = reinterpret_cast<NavigationCompleted*>(self)->success;
            return S_OK;
        };
        // A refusal by the program is the one way a navigation fails here, so "canceled" is the
        // only error reported.
        t->get_WebErrorStatus = [](I* self, COREWEBVIEW2_WEB_ERROR_STATUS* status) -> HRESULT {
            *status = reinterpret_cast<NavigationCompleted*>(self)->success
                          ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                          : COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
            return S_OK;
        };
        t->get_NavigationId = [](I* self, UINT64* out) -> HRESULT {
            *out = reinterpret_cast<NavigationCompleted*>(self)->id;
            return S_OK;
        };
        return t;
    }();
    auto* args = make<I, ICoreWebView2NavigationCompletedEventArgsVtbl, NavigationCompleted>(
        table, {IID_ICoreWebView2NavigationCompletedEventArgs});
    args->id = id;
    args->success = success;
    return args;
}

struct NewWindow : Object<ICoreWebView2NewWindowRequestedEventArgs> {
    std::wstring uri;
    // Stays FALSE unless a handler claims the request, which the log then shows as "unhandled". No
    // window opens in either case.
    BOOL handled = FALSE;
};

NewWindow* new_window(const std::wstring& uri) {
    using I = ICoreWebView2NewWindowRequestedEventArgs;
    static auto* table = [] {
        auto* t = table_for<I, ICoreWebView2NewWindowRequestedEventArgsVtbl>();
        t->get_Uri = [](I* self, LPWSTR* out) -> HRESULT {
            *out = co_copy(reinterpret_cast<NewWindow*>(self)->uri);
            return S_OK;
        };
        t->put_Handled = [](I* self, BOOL handled) -> HRESULT {
            reinterpret_cast<NewWindow*>(self)->handled = handled;
            return S_OK;
        };
        t->get_Handled = [](I* self, BOOL* handled) -> HRESULT {
            *handled = reinterpret_cast<NewWindow*>(self)->handled;
            return S_OK;
        };
        t->get_IsUserInitiated = [](I*, BOOL* user) -> HRESULT {
            *user = TRUE;
            return S_OK;
        };
        return t;
    }();
    auto* args = make<I, ICoreWebView2NewWindowRequestedEventArgsVtbl, NewWindow>(
        table, {IID_ICoreWebView2NewWindowRequestedEventArgs});
    args->uri = uri;
    return args;
}

struct WebMessage : Object<ICoreWebView2WebMessageReceivedEventArgs> {
    std::wstring text;
    // The view's address when the message was posted; empty if nothing has been loaded yet.
    std::wstring source;
};

WebMessage* web_message(const std::wstring& text, const std::wstring& source) {
    using I = ICoreWebView2WebMessageReceivedEventArgs;
    static auto* table = [] {
        auto* t = table_for<I, ICoreWebView2WebMessageReceivedEventArgsVtbl>();
        t->get_Source = [](I* self, LPWSTR* out) -> HRESULT {
            *out = co_copy(reinterpret_cast<WebMessage*>(self)->source);
            return S_OK;
        };
        // The page always posts text here, so the JSON form is a quoted string: hi becomes "hi"
        // with its quotes, while TryGetWebMessageAsString gives the bare hi.
        t->get_WebMessageAsJson = [](I* self, LPWSTR* json) -> HRESULT {
            *json = co_copy(widen(nlohmann::json(narrow(reinterpret_cast<WebMessage*>(self)->text)).dump()));
            return S_OK;
        };
        t->TryGetWebMessageAsString = [](I* self, LPWSTR* out) -> HRESULT {
            *out = co_copy(reinterpret_cast<WebMessage*>(self)->text);
            return S_OK;
        };
        return t;
    }();
    auto* args = make<I, ICoreWebView2WebMessageReceivedEventArgsVtbl, WebMessage>(
        table, {IID_ICoreWebView2WebMessageReceivedEventArgs});
    args->text = text;
    args->source = source;
    return args;
}

struct ProcessFailed : Object<ICoreWebView2ProcessFailedEventArgs> {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
};

ProcessFailed* process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    using I = ICoreWebView2ProcessFailedEventArgs;
    static auto* table = [] {
        auto* t = table_for<I, ICoreWebView2ProcessFailedEventArgsVtbl>();
        t->get_ProcessFailedKind = [](I* self, COREWEBVIEW2_PROCESS_FAILED_KIND* out) -> HRESULT {
            *out = reinterpret_cast<ProcessFailed*>(self)->kind;
            return S_OK;
        };
        return t;
    }();
    auto* args = make<I, ICoreWebView2ProcessFailedEventArgsVtbl, ProcessFailed>(
        table, {IID_ICoreWebView2ProcessFailedEventArgs});
    args->kind = kind;
    return args;
}

// ---- settings: every change is written down --------------------------------------------------------

using Settings = Object<ICoreWebView2Settings9>;

// The setters write the value down and do not keep it; the getters stay unimplemented, so the
// program cannot read a setting back.
Settings* settings() {
    using I = ICoreWebView2Settings9;
    static auto* table = [] {
        auto* t = table_for<I, ICoreWebView2Settings9Vtbl>();
// The name serves both as the method to set and as the text to log: put_IsStatusBarEnabled(FALSE)
// writes "setting IsStatusBarEnabled 0". Each name must exist in the table, or the code does not
// compile.
#define QUARN_SETTING(name)                                              \
    t->put_##name = [](I*, BOOL value) -> HRESULT {                      \
        record(std::string("setting " #name " ") + (value ? "1" : "0")); \
        return S_OK;                                                     \
    };
        QUARN_SETTING(IsScriptEnabled)
        QUARN_SETTING(IsWebMessageEnabled)
        QUARN_SETTING(AreDefaultScriptDialogsEnabled)
        QUARN_SETTING(IsStatusBarEnabled)
        QUARN_SETTING(AreDevToolsEnabled)
        QUARN_SETTING(AreDefaultContextMenusEnabled)
        QUARN_SETTING(AreHostObjectsAllowed)
        QUARN_SETTING(IsZoomControlEnabled)
        QUARN_SETTING(IsBuiltInErrorPageEnabled)
        QUARN_SETTING(AreBrowserAcceleratorKeysEnabled)
        QUARN_SETTING(IsPasswordAutosaveEnabled)
        QUARN_SETTING(IsGeneralAutofillEnabled)
        QUARN_SETTING(IsPinchZoomEnabled)
        QUARN_SETTING(IsSwipeNavigationEnabled)
        QUARN_SETTING(IsReputationCheckingRequired)
        QUARN_SETTING(IsNonClientRegionSupportEnabled)
#undef QUARN_SETTING
        return t;
    }();
    // All nine versions are listed, so the program can query for whichever one holds the setting
    // it wants.
    return make<I>(table, {IID_ICoreWebView2Settings, IID_ICoreWebView2Settings2, IID_ICoreWebView2Settings3,
                           IID_ICoreWebView2Settings4, IID_ICoreWebView2Settings5, IID_ICoreWebView2Settings6,
                           IID_ICoreWebView2Settings7, IID_ICoreWebView2Settings8, IID_ICoreWebView2Settings9});
}

// ---- the web view ----------------------------------------------------------------------------------------

struct WebView : Object<ICoreWebView2> {
    HWND parent = nullptr;
    Settings* settings = nullptr;
    std::wstring source;  // the address shown, once loaded
    UINT64 last_navigation = 0;
    std::vector<ICoreWebView2NavigationStartingEventHandler*> navigation_starting;
    std::vector<ICoreWebView2NavigationCompletedEventHandler*> navigation_completed;
    std::vector<ICoreWebView2NewWindowRequestedEventHandler*> new_window_requested;
    std::vector<ICoreWebView2WebMessageReceivedEventHandler*> web_message_received;
    std::vector<ICoreWebView2ProcessFailedEventHandler*> process_failed;
    bool closed = false;  // its controller was closed: it hears nothing any more
};

WebView* the_view = nullptr;  // the one web view; the program's window thread only

// Shared by the add_ methods whose events are really raised. The token is the new length of the
// list, so the first handler gets 1 and the second 2.
template <class Handler>
HRESULT keep_handler(std::vector<Handler*>& handlers, Handler* handler, EventRegistrationToken* token) {
    if (!handler) return E_INVALIDARG;
    // The program may let go of its own reference right after registering, so the list takes one.
    handler->lpVtbl->AddRef(handler);
    handlers.push_back(handler);
    if (token) token->value = static_cast<INT64>(handlers.size());
    return S_OK;
}

// A navigation the page or the program started: asked of the program, then done unless refused.
void navigate(WebView* view, const std::wstring& uri) {
    auto* starting = navigation_starting(uri, ++view->last_navigation);
    // The handlers run before anything is decided, because put_Cancel has to be called during the
    // event to count.
    for (auto* handler : view->navigation_starting)
        ICoreWebView2NavigationStartingEventHandler_Invoke(handler, &view->face, &starting->face);
    const bool refused = starting->cancel;
    record("navigation " + narrow(uri) + (refused ? " refused" : " allowed"));
    if (!refused) {
        // Changed only when allowed: after a refusal get_Source and the source of later messages
        // still give the old address.
        view->source = uri;
        record("loaded " + narrow(uri));
    }
    // Sent after a refusal as well. If the third navigation is refused, the log gets "navigation
    // ... refused" without a "loaded" line, and the handlers get id 3 with success FALSE.
    auto* completed = navigation_completed(starting->id, refused ? FALSE : TRUE);
    for (auto* handler : view->navigation_completed)
        ICoreWebView2NavigationCompletedEventHandler_Invoke(handler, &view->face, &completed->face);
}

WebView* web_view(HWND parent) {
    using I = ICoreWebView2;
    static auto* table = [] {
        auto* t = table_for<I, ICoreWebView2Vtbl>();
        t->get_Settings = [](I* self, ICoreWebView2Settings** out) -> HRESULT {
            *out = reinterpret_cast<ICoreWebView2Settings*>(&reinterpret_cast<WebView*>(self)->settings->face);
            return S_OK;
        };
        t->get_Source = [](I* self, LPWSTR* uri) -> HRESULT {
            *uri = co_copy(reinterpret_cast<WebView*>(self)->source);
            return S_OK;
        };
        t->Navigate = [](I* self, LPCWSTR uri) -> HRESULT {
            record("navigate " + narrow(uri));
            std::wstring address = uri;
            auto* view = reinterpret_cast<WebView*>(self);
            later([view, address] { navigate(view, address); });
            return S_OK;
        };
        t->add_NavigationStarting = [](I* self, ICoreWebView2NavigationStartingEventHandler* handler,
                                       EventRegistrationToken* token) -> HRESULT {
            return keep_handler(reinterpret_cast<WebView*>(self)->navigation_starting, handler, token);
        };
        t->add_FrameNavigationStarting = [](I*, ICoreWebView2NavigationStartingEventHandler*,
                                            EventRegistrationToken* token) -> HRESULT {
            if (token) token->value = 0;  // the page has no frames here
            return S_OK;
        };
        t->add_NavigationCompleted = [](I* self, ICoreWebView2NavigationCompletedEventHandler* handler,
                                        EventRegistrationToken* token) -> HRESULT {
            return keep_handler(reinterpret_cast<WebView*>(self)->navigation_completed, handler, token);
        };
        t->add_NewWindowRequested = [](I* self, ICoreWebView2NewWindowRequestedEventHandler* handler,
                                       EventRegistrationToken* token) -> HRESULT {
            return keep_handler(reinterpret_cast<WebView*>(self)->new_window_requested, handler, token);
        };
        t->add_WebMessageReceived = [](I* self, ICoreWebView2WebMessageReceivedEventHandler* handler,
                                       EventRegistrationToken* token) -> HRESULT {
            return keep_handler(reinterpret_cast<WebView*>(self)->web_message_received, handler, token);
        };
        t->add_ProcessFailed = [](I* self, ICoreWebView2ProcessFailedEventHandler* handler,
                                  EventRegistrationToken* token) -> HRESULT {
            return keep_handler(reinterpret_cast<WebView*>(self)->process_failed, handler, token);
        };
        t->Reload = [](I* self) -> HRESULT {
            record("reload");
            auto* view = reinterpret_cast<WebView*>(self);
            later([view] { navigate(view, view->source); });
            return S_OK;
        };
        t->add_PermissionRequested = [](I*, ICoreWebView2PermissionRequestedEventHandler*,
                                        EventRegistrationToken* token) -> HRESULT {
            if (token) token->value = 0;
            return S_OK;
        };
        t->AddScriptToExecuteOnDocumentCreated =
            [](I*, LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) -> HRESULT {
            record("script " + quoted(script));
            if (done) {
                done->lpVtbl->AddRef(done);
                later([done] {
                    ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler_Invoke(done, S_OK, L"1");
                    done->lpVtbl->Release(done);
                });
            }
            return S_OK;
        };
        t->ExecuteScript = [](I*, LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) -> HRESULT {
            record("execute " + quoted(script));
            // QUARN_STANDIN_FAIL=execute: the page is stuck; the handler is kept and never called.
            if (done && environment(L"QUARN_STANDIN_FAIL") == L"execute") {
                done->lpVtbl->AddRef(done);
                return S_OK;
            }
            if (done) {
                done->lpVtbl->AddRef(done);
                later([done] {
                    ICoreWebView2ExecuteScriptCompletedHandler_Invoke(done, S_OK, L"null");
                    done->lpVtbl->Release(done);
                });
            }
            return S_OK;
        };
        t->PostWebMessageAsJson = [](I*, LPCWSTR json) -> HRESULT {
            record("post " + narrow(json));
            return S_OK;
        };
        t->PostWebMessageAsString = [](I*, LPCWSTR text) -> HRESULT {
            record("post " + quoted(text));
            return S_OK;
        };
        return t;
    }();
    auto* view = make<I, ICoreWebView2Vtbl, WebView>(table, {IID_ICoreWebView2});
    view->parent = parent;
    view->settings = settings();
    return view;
}

void crash(WebView* view, COREWEBVIEW2_PROCESS_FAILED_KIND kind);
void new_version();
void change_scale(double scale);

void run_command(const std::string& line) {
    WebView* view = the_view;
    if (!view) return;
    const std::size_t blank = line.find(' ');
    const std::string verb = line.substr(0, blank);
    const std::wstring rest = blank == std::string::npos ? L"" : widen(line.substr(blank + 1));
    if (verb == "message") {
        auto* message = web_message(rest, view->source);
        for (auto* handler : view->web_message_received)
            ICoreWebView2WebMessageReceivedEventHandler_Invoke(handler, &view->face, &message->face);
    } else if (verb == "navigate") {
        navigate(view, rest);
    } else if (verb == "open") {
        auto* request = new_window(rest);
        for (auto* handler : view->new_window_requested)
            ICoreWebView2NewWindowRequestedEventHandler_Invoke(handler, &view->face, &request->face);
        record("new-window " + narrow(rest) + (request->handled ? " handled" : " unhandled"));
    } else if (verb == "close") {
        ::PostMessageW(view->parent, WM_CLOSE, 0, 0);
    } else if (verb == "crash" && rest == L"browser") {
        crash(view, COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    } else if (verb == "crash" && rest == L"renderer") {
        // An error page stands in the page's place until the program loads it again.
        crash(view, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    } else if (verb == "new-version") {
        new_version();
    } else if (verb == "scale") {
        change_scale(std::stod(narrow(rest)));
    }
}

void crash(WebView* view, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    auto* args = process_failed(kind);
    for (auto* handler : view->process_failed)
        ICoreWebView2ProcessFailedEventHandler_Invoke(handler, &view->face, &args->face);
}

// ---- the controller and the environment ---------------------------------------------------------------

struct Controller : Object<ICoreWebView2Controller3> {
    WebView* view = nullptr;
    double scale = 1;
    std::vector<ICoreWebView2RasterizationScaleChangedEventHandler*> scale_changed;
};

Controller* the_controller = nullptr;  // the newest; the program's window thread only

double first_scale() {
    const std::wstring text = environment(L"QUARN_STANDIN_SCALE");
    return text.empty() ? 1.0 : std::stod(narrow(text));
}

void change_scale(double scale) {
    Controller* made = the_controller;
    if (!made) return;
    made->scale = scale;
    record("scale " + std::to_string(scale));
    for (auto* handler : made->scale_changed)
        ICoreWebView2RasterizationScaleChangedEventHandler_Invoke(
            handler, reinterpret_cast<ICoreWebView2Controller*>(&made->face), nullptr);
}

Controller* controller(HWND parent) {
    using I = ICoreWebView2Controller3;
    static auto* table = [] {
        auto* t = table_for<I, ICoreWebView2Controller3Vtbl>();
        t->get_CoreWebView2 = [](I* self, ICoreWebView2** view) -> HRESULT {
            *view = &reinterpret_cast<Controller*>(self)->view->face;
            return S_OK;
        };
        t->put_Bounds = [](I*, RECT) -> HRESULT { return S_OK; };
        t->put_IsVisible = [](I*, BOOL) -> HRESULT { return S_OK; };
        t->MoveFocus = [](I*, COREWEBVIEW2_MOVE_FOCUS_REASON) -> HRESULT { return S_OK; };
        t->NotifyParentWindowPositionChanged = [](I*) -> HRESULT { return S_OK; };
        t->Close = [](I* self) -> HRESULT {
            record("close-controller");
            reinterpret_cast<Controller*>(self)->view->closed = true;
            return S_OK;
        };
        t->get_RasterizationScale = [](I* self, double* scale) -> HRESULT {
            *scale = reinterpret_cast<Controller*>(self)->scale;
            return S_OK;
        };
        t->add_RasterizationScaleChanged = [](I* self, ICoreWebView2RasterizationScaleChangedEventHandler* handler,
                                              EventRegistrationToken* token) -> HRESULT {
            return keep_handler(reinterpret_cast<Controller*>(self)->scale_changed, handler, token);
        };
        t->put_DefaultBackgroundColor = [](I*, COREWEBVIEW2_COLOR colour) -> HRESULT {
            record("background " + std::to_string(colour.R) + " " + std::to_string(colour.G) + " " +
                   std::to_string(colour.B));
            return S_OK;
        };
        return t;
    }();
    auto* made = make<I, ICoreWebView2Controller3Vtbl, Controller>(
        table, {IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2, IID_ICoreWebView2Controller3});
    made->view = web_view(parent);
    made->scale = first_scale();
    the_view = made->view;
    the_controller = made;
    return made;
}

struct Environment : Object<ICoreWebView2Environment> {
    std::vector<ICoreWebView2NewBrowserVersionAvailableEventHandler*> new_version;
};

Environment* the_environment = nullptr;  // the newest; the program's window thread only

void new_version() {
    Environment* made = the_environment;
    if (!made) return;
    for (auto* handler : made->new_version)
        ICoreWebView2NewBrowserVersionAvailableEventHandler_Invoke(handler, &made->face, nullptr);
}

ICoreWebView2Environment* environment_object() {
    using I = ICoreWebView2Environment;
    static auto* table = [] {
        auto* t = table_for<I, ICoreWebView2EnvironmentVtbl>();
        t->add_NewBrowserVersionAvailable = [](I* self, ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                                               EventRegistrationToken* token) -> HRESULT {
            return keep_handler(reinterpret_cast<Environment*>(self)->new_version, handler, token);
        };
        t->CreateCoreWebView2Controller =
            [](I*, HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) -> HRESULT {
            if (!done || !::IsWindow(parent)) return E_INVALIDARG;
            record("controller");
            done->lpVtbl->AddRef(done);
            later([parent, done] {
                // QUARN_STANDIN_FAIL=controller: the runtime cannot make the view (a broken install).
                if (environment(L"QUARN_STANDIN_FAIL") == L"controller") {
                    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler_Invoke(done, E_ACCESSDENIED, nullptr);
                    done->lpVtbl->Release(done);
                    return;
                }
                Controller* made = controller(parent);
                ICoreWebView2CreateCoreWebView2ControllerCompletedHandler_Invoke(
                    done, S_OK, reinterpret_cast<ICoreWebView2Controller*>(&made->face));
                done->lpVtbl->Release(done);
            });
            return S_OK;
        };
        return t;
    }();
    auto* made = make<I, ICoreWebView2EnvironmentVtbl, Environment>(table, {IID_ICoreWebView2Environment});
    the_environment = made;
    return &made->face;
}

}  // namespace

// What the loader calls in the runtime it found: the arguments as seen from the loader's side.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(bool, int, PCWSTR user_data_folder, IUnknown*,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    if (!done) return E_INVALIDARG;
    // The loader lets go of the DLL once it has called in; what was set up here must stay.
    HMODULE self = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         reinterpret_cast<LPCWSTR>(&start_dispatcher), &self);
    start_dispatcher();
    record("environment " + narrow(user_data_folder ? user_data_folder : L""));
    const std::wstring failing = environment(L"QUARN_STANDIN_FAIL");
    // A data folder it may not write: refused at once.
    if (failing == L"environment-now") return E_ACCESSDENIED;
    done->lpVtbl->AddRef(done);
    later([done, failing] {
        if (failing == L"environment") {
            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler_Invoke(done, HRESULT_FROM_WIN32(ERROR_DISK_FULL),
                                                                              nullptr);
        } else {
            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler_Invoke(done, S_OK, environment_object());
        }
        done->lpVtbl->Release(done);
    });
    return S_OK;
}

// S_FALSE means "still in use": the tables and the window procedure live in this DLL.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }
