#include "platform/folder_protection.h"

#include <windows.h>

#include <vector>

#include "platform/handle_windows.h"
#include "platform/long_path_windows.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

// Whether the folder's security descriptor grants this process's user the right to add files and
// folders to it, as the system would decide for a write that no other protection refuses.
bool permissions_let_write(const fs::path& folder) {
    const std::wstring name = system_path(folder);
    const SECURITY_INFORMATION wanted =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    ::GetFileSecurityW(name.c_str(), wanted, nullptr, 0, &size);
    if (size == 0) return false;
    std::vector<unsigned char> descriptor(size);
    if (!::GetFileSecurityW(name.c_str(), wanted, descriptor.data(), size, &size)) return false;
    HANDLE process_token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process_token)) return false;
    UniqueHandle process(process_token);
    HANDLE impersonation_token = nullptr;
    if (!::DuplicateToken(process.get(), SecurityImpersonation, &impersonation_token)) return false;
    UniqueHandle impersonation(impersonation_token);
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    DWORD desired = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;
    ::MapGenericMask(&desired, &mapping);
    PRIVILEGE_SET privileges{};
    DWORD privileges_size = sizeof privileges;
    DWORD granted = 0;
    BOOL allowed = FALSE;
    if (!::AccessCheck(descriptor.data(), impersonation.get(), desired, &mapping, &privileges, &privileges_size,
                       &granted, &allowed))
        return false;
    return allowed == TRUE;
}

}  // namespace

bool refused_by_folder_protection(const std::error_code& error, const fs::path& path) {
    // The system's own code, or the C library's, which std::filesystem gives on MinGW.
    const bool denied =
        error == std::error_code(ERROR_ACCESS_DENIED, std::system_category()) || error == std::errc::permission_denied;
    if (!denied || path.empty()) return false;
    // A read-only file refuses a change with the same code: that is no protection's doing. (On a
    // folder the flag only marks the shell's customising, Documents' own among them.)
    const DWORD attributes = ::GetFileAttributesW(system_path(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return false;
    fs::path folder = path;
    std::error_code ignored;
    while (!fs::is_directory(folder, ignored)) {
        if (!folder.has_parent_path() || folder.parent_path() == folder) return false;
        folder = folder.parent_path();
    }
    return permissions_let_write(folder);
}

}  // namespace quarn
