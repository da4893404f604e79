/*
 * Opens the entry for its attributes alone, with full sharing, and pairs its volume serial number
 * with its file index.
 */
#include "support/file_identity.h"

#include <windows.h>

#include <system_error>

#include "platform/handle_windows.h"

namespace quarn::test {

std::pair<std::uint64_t, std::uint64_t> file_identity(const std::filesystem::path& path) {
    // Backup semantics, so that a folder can be opened too.
    UniqueHandle entry(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION facts{};
    if (!entry.valid() || !::GetFileInformationByHandle(entry.get(), &facts)) {
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "file identity");
    }
    // The index comes in two 32-bit halves: high 1 and low 2 give 0x100000002. Widening must
    // precede the shift.
    return {facts.dwVolumeSerialNumber, (std::uint64_t{facts.nFileIndexHigh} << 32) | facts.nFileIndexLow};
}

}  // namespace quarn::test
