#include "platform/read_file.h"

#include <windows.h>

#include <array>

#include "platform/file_retry_windows.h"
#include "platform/handle_windows.h"

namespace quarn {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    // Checked first: a folder cannot be opened as a file, and a device could block.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    UniqueHandle file;
    // Delete sharing lets a writer replace the file while it is read (where the system allows it);
    // a replace under way holds the name for a moment.
    bool opened = retry_while_held([&] {
        file.reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        return file.valid();
    });
    if (!opened) return std::nullopt;
    std::string bytes;
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) return std::nullopt;
        if (read == 0) return bytes;
        bytes.append(buffer.data(), read);
    }
}

}  // namespace quarn
