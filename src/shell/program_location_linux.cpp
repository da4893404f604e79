/*
 * Reads the program's own path from the /proc/self/exe link; a failed read gives an empty path.
 */
#include <system_error>

#include "shell/program_location.h"

namespace quarn {

std::filesystem::path running_executable() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

}  // namespace quarn
