/*
 * Builds the submenu first, then hangs it in the main menu; if a system call fails the result is
 * null and the menus already made are destroyed.
 */
#include "shell/tray_menu_windows.h"

#include "platform/wide_text_windows.h"
#include "shell/tray.h"

namespace quarn {

UniqueMenu build_tray_menu() {
    UniqueMenu quick(::CreatePopupMenu());
    UniqueMenu menu(::CreatePopupMenu());
    if (!quick || !menu) return nullptr;
    // The popup entry is last in this chain, so a failure here leaves the submenu unattached and
    // its own owner destroys it.
    if (!::AppendMenuW(quick.get(), MF_STRING, tray_sync_command, L"Run Manual Sync") ||
        !::AppendMenuW(quick.get(), MF_STRING, tray_folder_command, L"Open Backup Folder") ||
        !::AppendMenuW(menu.get(), MF_STRING | MF_GRAYED, tray_heading_command, widen(TRAY_HEADING).c_str()) ||
        !::AppendMenuW(menu.get(), MF_STRING, tray_open_command, L"Open Dashboard") ||
        !::AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr) ||
        !::AppendMenuW(menu.get(), MF_POPUP, reinterpret_cast<UINT_PTR>(quick.get()), L"Quick Actions")) {
        return nullptr;
    }
    quick.release();  // the menu owns it now
    // From here a failure destroys the submenu along with the menu.
    if (!::AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr) ||
        !::AppendMenuW(menu.get(), MF_STRING, tray_exit_command, L"Exit Completely") ||
        !::SetMenuDefaultItem(menu.get(), tray_open_command, FALSE)) {
        return nullptr;
    }
    return menu;
}

}  // namespace quarn
