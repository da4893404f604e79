#pragma once
// The notification-area icon and its menu, which keep the program within reach while the window
// is hidden and are the only way to end it.
#include <filesystem>
#include <functional>
#include <memory>

namespace quarn {

inline constexpr const char* TRAY_ICON_NAME = "QUARN_Backup_Tavorin";
inline constexpr const char* TRAY_TOOLTIP = "QUARN Backup Tavorin";
inline constexpr const char* TRAY_HEADING = "QUARN Backup Tavorin 2.0";

// What the menu items do. Each runs on the tray's own thread, one at a time.
struct TrayActions {
    std::function<void()> show_app;                 // "Open Dashboard"
    std::function<void()> trigger_sync;             // "Run Manual Sync"
    std::function<void()> open_backup_folder;       // "Open Backup Folder"
    std::function<void()> end_process;              // "Exit Completely", after the icon was stopped
    std::function<void(bool shown)> shown_changed;  // a tray host came or went (window's thread); may be empty
};

// A running tray; lives until the process ends.
class Tray {
public:
    virtual ~Tray() = default;
    // Whether the desktop shows the icon now; from any thread.
    virtual bool shown() const { return true; }
};

// Decodes the image from `icon_path`, builds the menu and shows the icon; call on the main thread. Never fails outward:
// any failure leaves no tray (nullptr), and the program runs on without one.
std::unique_ptr<Tray> setup_system_tray(const std::filesystem::path& icon_path, TrayActions actions);

}  // namespace quarn
