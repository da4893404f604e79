// The tray on Ayatana AppIndicator (StatusNotifierItem over D-Bus, XEMBED as the fallback).
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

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
        watch_for_host();
    }

    bool shown() const override { return host_.load(); }

    AppIndicatorTray(const AppIndicatorTray&) = delete;
    AppIndicatorTray& operator=(const AppIndicatorTray&) = delete;

    ~AppIndicatorTray() override {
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
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus_) return;
        host_ = ask_watcher(bus_);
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

    void recheck_host() {
        bool now = ask_watcher(bus_);
        if (host_.exchange(now) != now && actions_.shown_changed) actions_.shown_changed(now);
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
        if (self->host_.exchange(false) && self->actions_.shown_changed) self->actions_.shown_changed(false);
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
    std::atomic<bool> host_{false};  // written on the window's thread, read by any
    WorkerPool queue_;               // the tray's thread: one handler at a time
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
