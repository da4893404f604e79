// The tray on Ayatana AppIndicator (StatusNotifierItem over D-Bus, XEMBED as the fallback).
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

#include "shell/app_identity.h"
#include "shell/gtk_thread.h"
#include "shell/icon_image.h"
#include "shell/tray.h"
#include "shell/worker_pool.h"

namespace quarn {

namespace {

constexpr const char* TRAY_IMAGE_NAME = "quarn-backup-tavorin-tray";
// Ayatana's indicator registers with this watcher; a tray host that shows items registers there too.
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
constexpr int WATCHER_TIMEOUT_MS = 500;

// How long "Exit Completely" waits for the icon to be withdrawn before the process ends anyway.
constexpr std::chrono::seconds STOP_WAIT{1};
// How often an XEmbed tray is looked for: one can start or end at any time, and says so to nobody
// who does not watch the root window.
constexpr guint XEMBED_POLL_SECONDS = 1;

// Whether an XEmbed tray (trayer, stalonetray, many panels) runs on the screen: the owner of the
// screen's _NET_SYSTEM_TRAY_Sn selection, where the indicator's fallback icon docks. Only on X11.
bool xembed_tray_present() {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    int screen = gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display));
    std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    Atom atom = gdk_x11_get_xatom_by_name_for_display(display, selection.c_str());
    return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display), atom) != None;
#else
    return false;
#endif
}

// Indicator hosts take an icon name and a folder to look it up in, not an image: the decoded
// icon goes into the user's cache as a PNG of that name.
std::filesystem::path tray_image_folder() { return std::filesystem::path(g_get_user_cache_dir()) / APP_ID / "tray"; }

class AppIndicatorTray final : public Tray {
public:
    AppIndicatorTray(const std::filesystem::path& image_folder, TrayActions actions)
        : actions_(std::move(actions)), queue_(1) {
        menu_ = GTK_MENU(g_object_ref_sink(gtk_menu_new()));
        GtkWidget* heading = gtk_menu_item_new_with_label(TRAY_HEADING);
        gtk_widget_set_sensitive(heading, FALSE);  // no handler either, so a click that still arrives does nothing
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), heading);
        GtkWidget* open = add_item(GTK_MENU_SHELL(menu_), "Open Dashboard", [this] { actions_.show_app(); });
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
        GtkWidget* quick = gtk_menu_item_new_with_label("Quick Actions");
        GtkWidget* quick_menu = gtk_menu_new();
        add_item(GTK_MENU_SHELL(quick_menu), "Run Manual Sync", [this] { actions_.trigger_sync(); });
        add_item(GTK_MENU_SHELL(quick_menu), "Open Backup Folder", [this] { actions_.open_backup_folder(); });
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(quick), quick_menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), quick);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
        add_item(GTK_MENU_SHELL(menu_), "Exit Completely", [this] { quit_app(); });
        gtk_widget_show_all(GTK_WIDGET(menu_));

        indicator_ = app_indicator_new(TRAY_ICON_NAME, TRAY_IMAGE_NAME, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        app_indicator_set_icon_theme_path(indicator_, image_folder.c_str());
        app_indicator_set_title(indicator_, TRAY_TOOLTIP);
        app_indicator_set_menu(indicator_, menu_);
        app_indicator_set_secondary_activate_target(indicator_, open);  // the default item
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
        // The library says when it is on a watcher; without one its icon is the XEmbed fallback.
        g_signal_connect(indicator_, "connection-changed", G_CALLBACK(on_connection_changed), this);
        xembed_ = xembed_tray_present();
        watch_for_host();
        poll_id_ = g_timeout_add_seconds(XEMBED_POLL_SECONDS, on_poll, this);
    }

    bool shown() const override { return host_.load(); }

    AppIndicatorTray(const AppIndicatorTray&) = delete;
    AppIndicatorTray& operator=(const AppIndicatorTray&) = delete;

    ~AppIndicatorTray() override {
        if (poll_id_) g_source_remove(poll_id_);
        g_signal_handlers_disconnect_by_data(indicator_, this);
        if (watch_id_) g_bus_unwatch_name(watch_id_);
        if (bus_ && signal_id_) g_dbus_connection_signal_unsubscribe(bus_, signal_id_);
        if (bus_) g_object_unref(bus_);
        g_object_unref(indicator_);
        gtk_widget_destroy(GTK_WIDGET(menu_));
        g_object_unref(menu_);
    }

private:
    using Handler = std::function<void()>;
    struct MenuAction {
        AppIndicatorTray* tray;
        Handler run;
    };

    // Menu activations arrive on the GTK thread; the handlers run on the tray's own thread.
    GtkWidget* add_item(GtkMenuShell* menu, const char* label, Handler handler) {
        GtkWidget* item = gtk_menu_item_new_with_label(label);
        handlers_.push_back(std::make_unique<MenuAction>(MenuAction{this, std::move(handler)}));
        g_signal_connect(item, "activate", G_CALLBACK(on_activate), handlers_.back().get());
        gtk_menu_shell_append(menu, item);
        return item;
    }

    static void on_activate(GtkMenuItem*, gpointer data) {
        const auto& action = *static_cast<MenuAction*>(data);
        action.tray->queue_.post(action.run);
    }

    // Asks the watcher now, so the answer holds from the start, then again whenever the watcher or
    // a host comes or goes.
    void watch_for_host() {
        host_ = xembed_;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus_) return;
        item_host_ = ask_watcher(bus_);
        host_ = now_shown();
        signal_id_ =
            g_dbus_connection_signal_subscribe(bus_, WATCHER_NAME, WATCHER_NAME, nullptr, WATCHER_PATH, nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, on_watcher_signal, this, nullptr);
        watch_id_ = g_bus_watch_name_on_connection(bus_, WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                   on_watcher_appeared, on_watcher_vanished, this, nullptr);
    }

    static bool ask_watcher(GDBusConnection* bus) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, WATCHER_NAME, WATCHER_PATH, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", WATCHER_NAME, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, WATCHER_TIMEOUT_MS, nullptr, nullptr);
        if (!reply) return false;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        bool registered = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
        if (value) g_variant_unref(value);
        g_variant_unref(reply);
        return registered;
    }

    // Shown by a host of the watcher the indicator is on, or, when it is on none, docked in an
    // XEmbed tray. A watcher without a host shows nothing, whatever XEmbed tray runs.
    bool now_shown() const { return item_host_ || (!on_watcher_ && xembed_); }

    void tell_shown() {
        bool now = now_shown();
        if (host_.exchange(now) != now && actions_.shown_changed) actions_.shown_changed(now);
    }

    void recheck_host() {
        item_host_ = ask_watcher(bus_);
        tell_shown();
    }

    static void on_connection_changed(AppIndicator*, gboolean connected, gpointer data) {
        auto* self = static_cast<AppIndicatorTray*>(data);
        self->on_watcher_ = connected;
        self->tell_shown();
    }

    static gboolean on_poll(gpointer data) {
        auto* self = static_cast<AppIndicatorTray*>(data);
        self->xembed_ = xembed_tray_present();
        self->tell_shown();
        return G_SOURCE_CONTINUE;
    }

    static void on_watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                                  gpointer data) {
        static_cast<AppIndicatorTray*>(data)->recheck_host();
    }
    static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        static_cast<AppIndicatorTray*>(data)->recheck_host();
    }
    static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<AppIndicatorTray*>(data);
        // The indicator falls back to its XEmbed icon.
        self->item_host_ = false;
        self->on_watcher_ = false;
        self->tell_shown();
    }

    void quit_app() {
        auto withdrawn = std::make_shared<std::promise<void>>();
        auto done = withdrawn->get_future();
        post_to_gtk_thread([this, withdrawn] {
            app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
            withdrawn->set_value();
        });
        done.wait_for(STOP_WAIT);
        actions_.end_process();
    }

    TrayActions actions_;
    GtkMenu* menu_ = nullptr;
    AppIndicator* indicator_ = nullptr;
    std::vector<std::unique_ptr<MenuAction>> handlers_;  // written while the menu is built, then only read
    GDBusConnection* bus_ = nullptr;                     // the session bus; null when there is none
    guint signal_id_ = 0;
    guint watch_id_ = 0;
    std::atomic<bool> host_{false};  // whether shown: written on the window's thread, read by any
    // What it follows from, each written and read on the window's thread only.
    bool item_host_ = false;   // the watcher has a host that shows items
    bool on_watcher_ = false;  // the indicator is registered with a watcher (the library says)
    bool xembed_ = false;      // an XEmbed tray owns the screen's tray selection
    guint poll_id_ = 0;
    WorkerPool queue_;  // the tray's thread: one handler at a time
};

}  // namespace

std::unique_ptr<Tray> setup_system_tray(const std::filesystem::path& icon_path, TrayActions actions) {
    try {
        if (!start_toolkit()) return nullptr;
        std::filesystem::path folder = tray_image_folder();
        if (!write_icon_png(icon_path, folder / (std::string(TRAY_IMAGE_NAME) + ".png"))) return nullptr;
        return std::make_unique<AppIndicatorTray>(folder, std::move(actions));
    } catch (...) {
        return nullptr;
    }
}

}  // namespace quarn
