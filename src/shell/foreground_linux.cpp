#include "shell/foreground.h"

namespace quarn {

// The window manager lets a shown window take the focus; there is nothing to hand over.
void pass_foreground_to_running_copy() {}

}  // namespace quarn
