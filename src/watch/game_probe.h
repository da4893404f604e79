#pragma once
// Whether Minecraft Bedrock Edition runs on this machine.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/game_install.h"
#include "platform/process_list.h"

namespace quarn {

// Exact, whole-name, case-sensitive.
bool is_game_image_name(std::string_view image_name);

// Walks a process list (by default the machine's) and stops at the first game process. A failure
// to list the processes reaches the caller.
using ProcessWalk = std::function<void(const ImageNameVisitor&)>;
bool is_game_running(const ProcessWalk& walk = visit_running_image_names);

}  // namespace quarn
