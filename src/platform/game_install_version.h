#pragma once
// Which versions of the game are installed, as their own names or records spell them.
#include <string>
#include <vector>

namespace quarn {

// The version texts of the installed game ("1.21.50.07"); empty when none can be found, which is
// a fine answer: nothing is then said about versions.
std::vector<std::string> installed_game_versions();

}  // namespace quarn
