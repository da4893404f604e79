#pragma once
// The tray's menu as a Windows popup menu; the tray and its tests share it.
#include <windows.h>

#include <memory>
#include <type_traits>

namespace quarn {

// What each item gives back when chosen.
enum TrayCommand : UINT {
    tray_heading_command = 1,  // has no handler: a choice that still arrives does nothing
    tray_open_command,
    tray_sync_command,
    tray_folder_command,
    tray_exit_command,
};

struct MenuRelease {
    void operator()(HMENU menu) const { ::DestroyMenu(menu); }  // and its submenus
};
using UniqueMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuRelease>;

// The disabled heading, the default "Open Dashboard", the "Quick Actions" submenu and "Exit
// Completely", with separators between; null when the system cannot make it.
UniqueMenu build_tray_menu();

}  // namespace quarn
