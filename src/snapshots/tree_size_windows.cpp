#include "snapshots/tree_size.h"

#include "platform/folder_listing_windows.h"
#include "platform/long_path_windows.h"

namespace quarn {

namespace {

void add_folder(const std::wstring& folder, TreeTotals& total) {
    // A folder that cannot be listed (or the unlisted rest of one) adds nothing.
    list_folder(folder, [&](const WIN32_FIND_DATAW& entry) {
        if (is_reparse_point(entry)) return;
        if (is_folder(entry)) {
            add_folder(folder + L"\\" + entry.cFileName, total);
        } else {
            total.bytes += size_of(entry);
            ++total.files;
        }
    });
}

}  // namespace

TreeTotals tree_totals(const std::filesystem::path& folder) {
    TreeTotals total;
    add_folder(system_path(folder), total);
    return total;
}

std::uintmax_t tree_size_bytes(const std::filesystem::path& folder) { return tree_totals(folder).bytes; }

}  // namespace quarn
