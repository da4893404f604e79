/*
 * Keeps what follows the last separator: "C:\games/run.exe" gives "run.exe", and "bin/" gives an
 * empty name.
 */
#include "platform/process_list.h"

namespace quarn {

std::string image_name_from_program(std::string_view program) {
    std::size_t last_separator = program.find_last_of("/\\");
    if (last_separator != std::string_view::npos) program.remove_prefix(last_separator + 1);
    return std::string(program);
}

}  // namespace quarn
