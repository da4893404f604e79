// The dashboard window on GTK 3 and WebKitGTK 4.1.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <future>
#include <stdexcept>

#include "shell/bridge_channel.h"
#include "shell/dashboard_window.h"
#include "shell/gtk_thread.h"
#include "shell/icon_image.h"

namespace quarn {

namespace {

constexpr const char* BRIDGE_CHANNEL = "quarnBridge";

// Owns one GObject reference.
template <class T>
struct GObjectRef {
    T* object = nullptr;
    GObjectRef() = default;
    explicit GObjectRef(T* owned) : object(owned) {}
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    ~GObjectRef() {
        if (object) g_object_unref(object);
    }
};

// Owns one string that GLib allocated.
struct GlibText {
    char* text = nullptr;
    explicit GlibText(char* owned) : text(owned) {}
    GlibText(const GlibText&) = delete;
    GlibText& operator=(const GlibText&) = delete;
    ~GlibText() { g_free(text); }
};

// The bridge's post function: a message with a reply, whose Promise gives the result's JSON text or
// rejects with the failure's text.
std::string post_function() {
    return std::string("(() => {\n    const channel = window.webkit.messageHandlers.") + BRIDGE_CHANNEL +
           ";\n    return (id, text) => channel.postMessage(text);\n  })()";
}

// Lets go of a reply to the page's message and of the page's script context; on the GTK thread.
struct ReplyRelease {
    void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};
struct ContextRelease {
    void operator()(JSCContext* context) const { g_object_unref(context); }
};

// The local file a URI names, or empty when it names none.
std::filesystem::path file_of_uri(const char* uri) {
    if (!uri) return {};
    std::string without_fragment = uri;
    if (auto hash = without_fragment.find('#'); hash != std::string::npos) without_fragment.resize(hash);
    GlibText path(g_filename_from_uri(without_fragment.c_str(), nullptr, nullptr));
    return path.text ? std::filesystem::path(path.text) : std::filesystem::path();
}

bool is_web_link(const char* uri) {
    if (!uri) return false;
    GlibText scheme(g_uri_parse_scheme(uri));
    if (!scheme.text) return false;
    std::string name = scheme.text;
    return name == "http" || name == "https";
}

class WebKitDashboardWindow final : public DashboardWindow {
public:
    WebKitDashboardWindow(const DashboardWindowOptions& options, std::shared_ptr<Api> api)
        : page_(std::filesystem::absolute(options.page)),
          channel_(std::move(api), post_to_gtk_thread, [this] { start_drag(); }) {
        window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        if (!window_) throw std::runtime_error("cannot create the dashboard window");
        g_object_ref_sink(window_);
        gtk_window_set_title(window_, options.title.c_str());
        gtk_window_set_decorated(window_, FALSE);
        // The size is pinned by hints (minimum = maximum), not by gtk_window_set_resizable(FALSE):
        // a non-resizable GTK window takes its child's natural size, and a web view's natural
        // height is its page's, so a long page would stretch the window past 600.
        gtk_window_set_default_size(window_, options.width, options.height);
        GdkGeometry size{};
        size.min_width = size.max_width = options.width;
        size.min_height = size.max_height = options.height;
        gtk_window_set_geometry_hints(window_, nullptr, &size,
                                      static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
        gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
        paint_background(options.background);

        GObjectRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
        std::string script = bridge_script(post_function());
        WebKitUserScript* user_script =
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content.object, user_script);
        webkit_user_script_unref(user_script);
        webkit_user_content_manager_register_script_message_handler_with_reply(content.object, BRIDGE_CHANNEL, nullptr);
        g_signal_connect(content.object, (std::string("script-message-with-reply-received::") + BRIDGE_CHANNEL).c_str(),
                         G_CALLBACK(on_bridge_message), this);

        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content.object, nullptr));
        WebKitSettings* settings = webkit_web_view_get_settings(view_);
        webkit_settings_set_enable_developer_extras(settings, options.developer_tools);
        // Every new window is refused by the navigation policy (a web link goes to the browser),
        // so the page's window.open() only needs to reach that policy.
        webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
        webkit_web_context_set_cache_model(webkit_web_view_get_context(view_), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        // A small static page needs no GPU compositing; without it the web process takes about
        // 100 MB less (measured with bench/desktop_figures.sh).
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        developer_tools_ = options.developer_tools;
        GdkRGBA colour{};
        if (gdk_rgba_parse(&colour, options.background.c_str())) webkit_web_view_set_background_color(view_, &colour);

        g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
        g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
        g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
        g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
        g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
        g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
        g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        gtk_widget_show(GTK_WIDGET(view_));  // the window itself stays hidden until shown

        GlibText uri(g_filename_to_uri(page_.c_str(), nullptr, nullptr));
        if (uri.text) webkit_web_view_load_uri(view_, uri.text);
    }

    WebKitDashboardWindow(const WebKitDashboardWindow&) = delete;
    WebKitDashboardWindow& operator=(const WebKitDashboardWindow&) = delete;

    ~WebKitDashboardWindow() override {
        if (last_press_) gdk_event_free(last_press_);
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(view_, this);
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
        gtk_widget_destroy(GTK_WIDGET(window_));
        g_object_unref(window_);
    }

    void on_loaded(std::function<void()> handler) override { channel_.on_loaded(std::move(handler)); }
    void on_closing(std::function<bool()> handler) override { closing_ = std::move(handler); }

    bool show() override {
        return call_on_gtk_thread([this] {
            gtk_widget_show(GTK_WIDGET(window_));
            gtk_window_present(window_);
            return true;
        });
    }

    bool hide() override {
        return call_on_gtk_thread([this] {
            gtk_widget_hide(GTK_WIDGET(window_));
            return true;
        });
    }

    bool minimize() override {
        return call_on_gtk_thread([this] {
            gtk_window_iconify(window_);
            return true;
        });
    }

    bool post_script(const std::string& script) override {
        post_to_gtk_thread([this, text = runnable(script)] { evaluate(text, [](bool) {}); });
        return true;
    }

    bool run_script(const std::string& script) override {
        auto answer = std::make_shared<ScriptAnswer>();
        auto start = [this, text = runnable(script), answer] {
            evaluate(text, [answer](bool ran) { answer->give(ran); });
        };
        if (on_gtk_thread()) {
            start();
            iterate_gtk_until([&] { return answer->given(); }, SCRIPT_RUN_LIMIT);
        } else {
            post_to_gtk_thread(start);
        }
        return answer->wait(SCRIPT_RUN_LIMIT);
    }

    std::optional<std::vector<std::string>> pick_folder(const std::filesystem::path& start) override {
        if (on_gtk_thread()) {
            GObjectRef<GtkFileChooserNative> dialog(new_folder_dialog(start));
            gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.object));
            return chosen_folders(dialog.object, response);
        }
        // Off the GTK thread the dialog runs inside the window loop; only this caller waits.
        auto answer = std::make_shared<std::promise<std::optional<std::vector<std::string>>>>();
        auto chosen = answer->get_future();
        post_to_gtk_thread([this, answer, start] {
            GtkFileChooserNative* dialog = new_folder_dialog(start);
            auto* waiting = new_answer_slot(answer);
            g_signal_connect_data(dialog, "response", G_CALLBACK(on_folder_response), waiting, free_answer_slot,
                                  GConnectFlags{});
            gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
        });
        return chosen.get();
    }

private:
    using FolderAnswer = std::promise<std::optional<std::vector<std::string>>>;
    using AnswerSlot = std::shared_ptr<FolderAnswer>;

    void paint_background(const std::string& colour) {
        GObjectRef<GtkCssProvider> css(gtk_css_provider_new());
        std::string rule = "window { background-color: " + colour + "; }";
        if (!gtk_css_provider_load_from_data(css.object, rule.c_str(), -1, nullptr)) return;
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)),
                                       GTK_STYLE_PROVIDER(css.object), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }

    // The completion value is dropped: a function that returns a Promise or a DOM node would
    // otherwise count as a failed run, though it ran.
    static std::string runnable(const std::string& script) { return script + "\n;void 0"; }

    // Runs script text in the page; `done` is told on the GTK thread whether it ran.
    void evaluate(const std::string& text, std::function<void(bool)> done) {
        auto owned = std::make_unique<std::function<void(bool)>>(std::move(done));
        webkit_web_view_evaluate_javascript(view_, text.c_str(), static_cast<gssize>(text.size()), nullptr, nullptr,
                                            nullptr, on_evaluated, owned.release());
    }

    static void on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
        (*done)(value != nullptr);
    }

    // Opens at `start` when it is a folder, else at home: opened on "Recent" it lists no folders and
    // offers nothing to select.
    GtkFileChooserNative* new_folder_dialog(const std::filesystem::path& start) {
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            "Choose the backup folder", window_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
        std::error_code error;
        bool folder = !start.empty() && std::filesystem::is_directory(start, error);
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder ? start.c_str() : g_get_home_dir());
        return dialog;
    }

    static std::optional<std::vector<std::string>> chosen_folders(GtkFileChooserNative* dialog, gint response) {
        if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
        std::vector<std::string> folders;
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* item = names; item; item = item->next) folders.emplace_back(static_cast<char*>(item->data));
        g_slist_free_full(names, g_free);
        return folders;
    }

    static gpointer new_answer_slot(const AnswerSlot& answer) { return std::make_unique<AnswerSlot>(answer).release(); }
    static void free_answer_slot(gpointer data, GClosure*) {
        std::unique_ptr<AnswerSlot> owned(static_cast<AnswerSlot*>(data));
    }

    static void on_folder_response(GtkNativeDialog* dialog, gint response, gpointer data) {
        auto& answer = *static_cast<AnswerSlot*>(data);
        try {
            answer->set_value(chosen_folders(GTK_FILE_CHOOSER_NATIVE(dialog), response));
        } catch (const std::future_error&) {
            // Answered already.
        }
        // The dialog was ours alone. Dropped once this emission is over; that also frees the slot.
        post_to_gtk_thread([dialog] { g_object_unref(dialog); });
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_FINISHED) static_cast<WebKitDashboardWindow*>(data)->channel_.page_loaded();
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* self = static_cast<WebKitDashboardWindow*>(data);
        if (!self->closing_) return FALSE;
        return self->closing_() ? FALSE : TRUE;
    }

    // Only the page itself may be shown; a web link goes to the user's browser instead.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
        auto* self = static_cast<WebKitDashboardWindow*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && file_of_uri(uri) == self->page_) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        if (is_web_link(uri)) g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // window.open(): no second window ever; a web address goes to the browser.
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (is_web_link(uri)) g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
        return nullptr;
    }

    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                    gpointer data) {
        // Reload, back and the inspector have no place in the installed program.
        return static_cast<WebKitDashboardWindow*>(data)->developer_tools_ ? FALSE : TRUE;
    }

    // The page asks to be dragged on a mouse-down it sees; the drag needs that press.
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
        auto* self = static_cast<WebKitDashboardWindow*>(data);
        if (self->last_press_) gdk_event_free(self->last_press_);
        self->last_press_ = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
        return FALSE;
    }

    void start_drag() {
        if (!last_press_ || last_press_->type != GDK_BUTTON_PRESS) return;
        const GdkEventButton& press = last_press_->button;
        gtk_window_begin_move_drag(window_, static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                                   static_cast<gint>(press.y_root), press.time);
    }

    static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                      gpointer data) {
        auto* self = static_cast<WebKitDashboardWindow*>(data);
        // The reply and the page's script context must outlive the call, which may run elsewhere.
        std::shared_ptr<WebKitScriptMessageReply> replying(webkit_script_message_reply_ref(reply), ReplyRelease{});
        std::shared_ptr<JSCContext> context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))),
                                            ContextRelease{});
        std::string text;
        if (jsc_value_is_string(message)) {
            GlibText owned(jsc_value_to_string(message));
            if (owned.text) text = owned.text;
        }
        self->channel_.receive(text, [replying, context](const Json&, const BridgeResult& result) {
            answer_in(replying.get(), context.get(), result);
        });
        return TRUE;
    }

    static void answer_in(WebKitScriptMessageReply* reply, JSCContext* context, const BridgeResult& result) {
        if (!result.ok) {
            webkit_script_message_reply_return_error_message(reply, result.error.c_str());
            return;
        }
        GObjectRef<JSCValue> value(jsc_value_new_string(context, result_text(result).c_str()));
        webkit_script_message_reply_return_value(reply, value.object);
    }

    std::filesystem::path page_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    bool developer_tools_ = false;
    GdkEvent* last_press_ = nullptr;  // touched on the GTK thread only
    std::function<bool()> closing_;   // set before the loop runs, then only read
    BridgeChannel channel_;           // last: its workers use the members above
};

}  // namespace

std::shared_ptr<DashboardWindow> create_dashboard_window(const DashboardWindowOptions& options,
                                                         std::shared_ptr<Api> api) {
    if (!start_toolkit()) throw std::runtime_error("no display for the dashboard window");
    return std::make_shared<WebKitDashboardWindow>(options, std::move(api));
}

void run_window_loop(const std::filesystem::path& icon_path) {
    // A missing or undecodable icon leaves the toolkit's default icon; the loop runs all the same.
    std::vector<Pixbuf> images = icon_images(icon_path);
    GList* list = nullptr;
    for (const auto& image : images) list = g_list_append(list, image.get());
    if (list) gtk_window_set_default_icon_list(list);  // takes its own references
    g_list_free(list);
    gtk_main();
}

}  // namespace quarn
