#include "shell/program_location.h"

namespace quarn {

bool is_packaged_run() { return packaged_resource_folder(running_executable()).has_value(); }

std::filesystem::path resource_folder() {
    if (auto shipped = packaged_resource_folder(running_executable())) return *shipped;
    std::error_code error;
    std::filesystem::path here = std::filesystem::current_path(error);
    return error ? std::filesystem::path(".") : here;
}

std::string get_resource_path(const std::string& relative_path) {
    return (resource_folder() / relative_path).string();
}

}  // namespace quarn
