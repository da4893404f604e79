#pragma once
// Lists one folder with FindFirstFileExW: every entry comes with its attributes, size and times,
// so walking a tree needs no call per file.
#include <windows.h>

#include <functional>
#include <string>
#include <system_error>

namespace quarn {

// Calls `visit` for each entry but "." and ".."; `folder` is a path in system_path() form. Returns
// the error that stopped the listing (none when it was complete).
std::error_code list_folder(const std::wstring& folder, const std::function<void(const WIN32_FIND_DATAW&)>& visit);

// A link or junction: a walk neither follows it nor counts it as a plain file or folder.
inline bool is_reparse_point(const WIN32_FIND_DATAW& entry) {
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
inline bool is_folder(const WIN32_FIND_DATAW& entry) {
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
inline std::uint64_t size_of(const WIN32_FIND_DATAW& entry) {
    return (std::uint64_t{entry.nFileSizeHigh} << 32) | entry.nFileSizeLow;
}

}  // namespace quarn
