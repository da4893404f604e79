#pragma once
// What a program entry needs from its OS: its arguments as UTF-8 and byte-exact standard streams.
#include <string>
#include <vector>

namespace quarn {

// The command-line arguments after the program's name, as UTF-8.
std::vector<std::string> program_arguments(int argc, char** argv);

// Standard output and error pass the program's bytes unchanged (no CR added before LF), and a
// console shows them as UTF-8.
void use_plain_standard_streams();

}  // namespace quarn
