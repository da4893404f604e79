#include "platform/read_file.h"

#include <windows.h>

#include <array>
#include <limits>

#include "platform/file_retry_windows.h"
#include "platform/handle_windows.h"
#include "platform/long_path_windows.h"

namespace quarn {

namespace {

enum class Links { followed, refused };

std::optional<std::string> read_regular_file(const std::filesystem::path& path, Links links, std::size_t max_bytes) {
    // Checked first: a folder cannot be opened as a file, and a device could block.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    UniqueHandle file;
    // Delete sharing lets a writer replace the file while it is read (where the system allows it);
    // a replace under way holds the name for a moment. Opening the reparse point itself shows a link
    // for what it is.
    const DWORD flags = links == Links::refused ? FILE_FLAG_OPEN_REPARSE_POINT : FILE_ATTRIBUTE_NORMAL;
    bool opened = retry_while_held([&] {
        file.reset(::CreateFileW(system_path(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags,
                                 nullptr));
        return file.valid();
    });
    if (!opened) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION facts{};
    if (!::GetFileInformationByHandle(file.get(), &facts) || ::GetFileType(file.get()) != FILE_TYPE_DISK ||
        (facts.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        return std::nullopt;
    }
    std::string bytes;
    std::array<char, 64 * 1024> buffer;
    while (bytes.size() <= max_bytes) {
        std::size_t room = max_bytes - bytes.size();
        DWORD wanted = static_cast<DWORD>(room >= buffer.size() ? buffer.size() : room + 1);
        DWORD read = 0;
        if (!::ReadFile(file.get(), buffer.data(), wanted, &read, nullptr)) return std::nullopt;
        if (read == 0) return bytes;
        bytes.append(buffer.data(), read);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    return read_regular_file(path, Links::followed, std::numeric_limits<std::size_t>::max());
}

std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes) {
    return read_regular_file(path, Links::refused, max_bytes);
}

}  // namespace quarn
