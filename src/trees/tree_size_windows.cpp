#include "trees/tree_size.h"

#include "platform/folder_listing_windows.h"
#include "platform/handle_windows.h"
#include "platform/long_path_windows.h"

namespace quarn {

namespace {

// Calls `file(path, entry)` for each plain file of the tree; links and junctions are not followed.
template <typename File>
void walk_files(const std::wstring& folder, File& file) {
    // A folder that cannot be listed (or the unlisted rest of one) adds nothing.
    list_folder(folder, [&](const WIN32_FIND_DATAW& entry) {
        if (is_reparse_point(entry)) return;
        std::wstring path = folder + L"\\" + entry.cFileName;
        if (is_folder(entry)) {
            walk_files(path, file);
        } else {
            file(path, entry);
        }
    });
}

}  // namespace

TreeTotals tree_totals(const std::filesystem::path& folder) {
    TreeTotals total;
    auto add = [&](const std::wstring&, const WIN32_FIND_DATAW& entry) {
        total.bytes += size_of(entry);
        ++total.files;
    };
    walk_files(system_path(folder), add);
    return total;
}

std::uintmax_t tree_size_bytes(const std::filesystem::path& folder) { return tree_totals(folder).bytes; }

// The listing gives no link count nor file index: each file is opened for its attributes.
TreeUse tree_use(const std::filesystem::path& folder) {
    TreeUse use;
    auto add = [&](const std::wstring& path, const WIN32_FIND_DATAW& entry) {
        std::uintmax_t size = size_of(entry);
        use.total += size;
        UniqueHandle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        BY_HANDLE_FILE_INFORMATION info{};
        if (file.valid() && ::GetFileInformationByHandle(file.get(), &info) && info.nNumberOfLinks > 1) {
            FileIdentity identity{info.dwVolumeSerialNumber,
                                  (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
            use.linked.push_back({identity, size});
        } else {
            use.alone += size;
        }
    };
    walk_files(system_path(folder), add);
    return use;
}

}  // namespace quarn
