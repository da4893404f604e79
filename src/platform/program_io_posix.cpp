/*
 * Copies the arguments unconverted; the argc test covers 0, where argv + 1 would lie past argv +
 * argc.
 */
#include "platform/program_io.h"

namespace quarn {

std::vector<std::string> program_arguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

void use_plain_standard_streams() {}  // already byte-exact

}  // namespace quarn
