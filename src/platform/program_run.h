#pragma once
// Another program run as a process of its own: never through a shell, its arguments passed one by
// one as they are, its standard output kept and its standard error told line by line.
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// The program could not be started (not there, not runnable).
class ProgramMissing : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ProgramResult {
    int exit_code = -1;  // -1 when it did not end by itself (killed, or ended because `stop` asked)
    bool stopped = false;
    std::string output;  // all it wrote to standard output
};

// Each line the program writes to standard error, without its line break, as it comes.
using ErrorLine = std::function<void(std::string_view line)>;

// Runs `program` with `arguments` (not counting its own name), standard input the null device,
// and waits for its end. When `stop` is asked the program is ended and the call returns. Throws
// ProgramMissing when it cannot be started.
ProgramResult run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          const ErrorLine& error_line, std::stop_token stop);

// The first `name` on the PATH that can be run ("name.exe" on Windows); nothing when there is none.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

// How a user of this OS gets rclone.
std::string rclone_install_hint();

}  // namespace quarn
