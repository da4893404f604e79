#pragma once
// The commands of a dedicated server: server run (the server as a child, backed up while it runs)
// and server backup (a backup now, asked of a running server run).
#include <vector>

#include "cli/commands.h"

namespace quarn {

std::vector<Command> server_commands();

}  // namespace quarn
