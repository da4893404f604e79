#pragma once
// The `quarn` command line: a thin front end over the same bridge object as the window.
#include <ostream>
#include <string>
#include <vector>

#include "app/api.h"
#include "cli/terminal.h"

namespace quarn {

// Runs one command line (without the program name). Returns the exit status:
// 0 success, 1 a failed call or a job that ended in an error line, 2 a usage error.
// The first form is the program's own: the real services, and its streams' terminal (if any).
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// For tests: streams that are no terminal unless `terminal` says otherwise.
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, ApiServices services,
            Terminal terminal = {});

}  // namespace quarn
