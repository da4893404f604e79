#pragma once
// The commands of the off-site copies: remote (add, list, remove, snapshots), push and pull.
#include <vector>

#include "cli/commands.h"

namespace quarn {

std::vector<Command> offsite_commands();

}  // namespace quarn
