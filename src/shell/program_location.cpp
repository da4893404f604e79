#include "shell/program_location.h"

#include "platform/utf8_path.h"

namespace quarn {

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

bool is_packaged_run() { return packaged_resource_folder(running_executable()).has_value(); }

std::filesystem::path resource_folder() {
    if (auto shipped = packaged_resource_folder(running_executable())) return *shipped;
    std::error_code error;
    std::filesystem::path here = std::filesystem::current_path(error);
    return error ? std::filesystem::path(".") : here;
}

std::string get_resource_path(const std::string& relative_path) {
    return utf8_of(resource_folder() / path_from_utf8(relative_path));
}

}  // namespace quarn
