#include "shell/foreground.h"

#include <windows.h>

namespace quarn {

// The running copy's process id is not known here (it is found by its port), hence any process.
void pass_foreground_to_running_copy() { ::AllowSetForegroundWindow(ASFW_ANY); }

}  // namespace quarn
