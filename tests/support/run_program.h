#pragma once
// Runs a real program to its end and keeps what it printed.
#include <string>
#include <vector>

namespace quarn::test {

struct ProgramRun {
    int exit_code = -1;  // -1 when it did not exit normally
    std::string output;  // standard output, and standard error too unless they were kept apart
    std::string errors;  // standard error when kept apart
};

enum class Streams { together, apart };

// Runs `arguments[0]` (found on the PATH when it has no "/") with the test's environment, its
// standard input the null device.
ProgramRun run_program(const std::vector<std::string>& arguments, Streams streams = Streams::together);

}  // namespace quarn::test
