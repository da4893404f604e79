// The desktop program. Its window and tray arrive with the desktop shell; until then it only
// prepares its settings folder and says so.
#include <iostream>

#include "core/api.h"

int main() {
    quarn::Api api;
    std::cerr << "quarn-backup-tavorin: the desktop window is not available yet; use `quarn`.\n";
    return 0;
}
