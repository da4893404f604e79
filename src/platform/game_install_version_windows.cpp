#include "platform/game_install_version.h"

namespace quarn {

// Not read yet on Windows (the game package's manifest or the executable's version resource):
// unknown, so nothing is said about versions there.
std::vector<std::string> installed_game_versions() { return {}; }

}  // namespace quarn
