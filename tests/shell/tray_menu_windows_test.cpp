// The tray's menu as the shell will show it: labels, order, kinds and the default item.
#include "shell/tray_menu_windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/wide_text_windows.h"

namespace quarn {
namespace {

// What an entry is to the user. A heading is an entry that is disabled.
enum class Kind { heading, item, default_item, separator, submenu };

// One menu entry reduced to what the tests compare. The command stays 0 for entries that carry
// none, so expected lists can leave it out.
struct Entry {
    std::string label;
    Kind kind;
    UINT command = 0;
};

// Reads the menu back through the Windows API by position, so the result keeps the order on
// screen. It does not descend into submenus; a caller passes their handles separately.
std::vector<Entry> entries_of(HMENU menu) {
    std::vector<Entry> entries;
    // TRUE asks for a position instead of a command id. Without a default item the result is
    // (UINT)-1, which equals no position in the loop.
    const UINT default_position = ::GetMenuDefaultItem(menu, TRUE, 0);
    for (int position = 0; position < ::GetMenuItemCount(menu); ++position) {
        wchar_t label[128] = {};
        MENUITEMINFOW info{};
        // Windows needs the size of the structure before it fills it.
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
        info.dwTypeData = label;
        // In characters, not bytes. The call overwrites this field, so it is set anew for each
        // entry.
        info.cch = static_cast<UINT>(std::size(label));
        EXPECT_TRUE(::GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info));
        Kind kind = Kind::item;
        // The first kind that fits wins: a disabled default item would be read as a heading.
        if (info.fType & MFT_SEPARATOR) {
            kind = Kind::separator;
        } else if (info.hSubMenu) {
            kind = Kind::submenu;
        } else if (info.fState & MFS_DISABLED) {
            kind = Kind::heading;
        } else if (static_cast<UINT>(position) == default_position) {
            kind = Kind::default_item;
        }
        // Ids of headings, separators and submenus are replaced by 0, as no command of theirs is
        // expected.
        entries.push_back({narrow(label), kind, kind == Kind::item || kind == Kind::default_item ? info.wID : 0});
    }
    return entries;
}

// Lets EXPECT_EQ compare whole vectors; it is found through the namespace of Entry.
bool operator==(const Entry& a, const Entry& b) {
    return a.label == b.label && a.kind == b.kind && a.command == b.command;
}

// GoogleTest calls this by name to print entries when a comparison fails.
void PrintTo(const Entry& entry, std::ostream* out) {
    *out << '{' << entry.label << ", kind " << static_cast<int>(entry.kind) << ", command " << entry.command << '}';
}

TEST(TrayMenu, ShowsTheHeadingTheDefaultItemTheSubmenuAndTheExitInOrder) {
    UniqueMenu menu = build_tray_menu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(entries_of(menu.get()), (std::vector<Entry>{
                                          {"QUARN Backup Tavorin 2.0", Kind::heading},
                                          {"Open Dashboard", Kind::default_item, tray_open_command},
                                          {"", Kind::separator},
                                          {"Quick Actions", Kind::submenu},
                                          {"", Kind::separator},
                                          {"Exit Completely", Kind::item, tray_exit_command},
                                      }));
    // Positions count from 0 and include separators, so 3 is Quick Actions. The submenu's handle
    // belongs to the parent menu and is not destroyed here.
    EXPECT_EQ(entries_of(::GetSubMenu(menu.get(), 3)), (std::vector<Entry>{
                                                           {"Run Manual Sync", Kind::item, tray_sync_command},
                                                           {"Open Backup Folder", Kind::item, tray_folder_command},
                                                       }));
}

}  // namespace
}  // namespace quarn
