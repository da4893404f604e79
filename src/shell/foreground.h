#pragma once
// Handing the foreground to the running copy when a second copy wakes it.
namespace quarn {

// Lets the copy being woken bring its window to the front. Windows gives the foreground only to
// the program the user just started (this one), which may pass it on; elsewhere nothing is needed.
void pass_foreground_to_running_copy();

}  // namespace quarn
