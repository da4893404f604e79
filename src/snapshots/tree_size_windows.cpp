#include "snapshots/tree_size.h"

#include "platform/folder_listing_windows.h"
#include "platform/long_path_windows.h"

namespace quarn {

namespace {

std::uintmax_t folder_size(const std::wstring& folder) {
    std::uintmax_t total = 0;
    // A folder that cannot be listed (or the unlisted rest of one) adds nothing.
    list_folder(folder, [&](const WIN32_FIND_DATAW& entry) {
        if (is_reparse_point(entry)) return;
        if (is_folder(entry)) {
            total += folder_size(folder + L"\\" + entry.cFileName);
        } else {
            total += size_of(entry);
        }
    });
    return total;
}

}  // namespace

std::uintmax_t tree_size_bytes(const std::filesystem::path& folder) { return folder_size(system_path(folder)); }

}  // namespace quarn
