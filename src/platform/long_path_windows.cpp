/*
 * Rewrites a path as the text Win32 calls take; one already prefixed, or with no drive or share
 * root once absolute, comes back as given.
 */
#include "platform/long_path_windows.h"

namespace quarn {

std::wstring system_path(const std::filesystem::path& path) {
    std::wstring text = path.wstring();
    if (text.starts_with(L"\\\\?\\") || text.starts_with(L"\\\\.\\")) return text;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return text;
    std::wstring normal = absolute.lexically_normal().make_preferred().wstring();
    // "C:\data\" loses its last backslash, but "C:\" keeps it, since "C:" alone names no root.
    if (normal.size() > 1 && normal.back() == L'\\' && normal[normal.size() - 2] != L':') normal.pop_back();
    if (normal.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + normal.substr(2);  // \\server\share\...
    if (normal.size() >= 2 && normal[1] == L':') return L"\\\\?\\" + normal;
    return text;
}

}  // namespace quarn
