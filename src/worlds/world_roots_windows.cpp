#include "worlds/world_scanner.h"

namespace quarn {

// On Windows the two game roots are all there is.
std::vector<std::filesystem::path> platform_world_roots() { return {}; }

}  // namespace quarn
