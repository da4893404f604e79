#pragma once
// The `quarn` command line: a thin front end over the same bridge object as the window.
#include <ostream>
#include <string>
#include <vector>

#include "app/api.h"

namespace quarn {

// Runs one command line (without the program name). Returns the exit status:
// 0 success, 1 a failed call or a job that ended in an error line, 2 a usage error.
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, ApiServices services);

}  // namespace quarn
