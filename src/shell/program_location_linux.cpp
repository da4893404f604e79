#include <system_error>

#include "shell/program_location.h"

namespace quarn {

std::filesystem::path running_executable() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

// `cmake --install` lays out PREFIX/bin/<program> beside PREFIX/share/quarn-backup-tavorin/; a
// build tree has no such folder, so a development run never mistakes itself for the installed one.
std::optional<std::filesystem::path> packaged_resource_folder(const std::filesystem::path& executable) {
    if (executable.empty()) return std::nullopt;
    std::filesystem::path shipped =
        (executable.parent_path() / ".." / "share" / "quarn-backup-tavorin").lexically_normal();
    std::error_code error;
    if (!std::filesystem::is_regular_file(shipped / "index.html", error)) return std::nullopt;
    return shipped;
}

}  // namespace quarn
