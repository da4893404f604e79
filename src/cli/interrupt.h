#pragma once
// Ending a foreground command (watch) cleanly on Ctrl-C or a request to end.

namespace quarn {

// From here on an interrupt no longer ends the process but wakes wait_for_interrupt(). Call it
// before any worker thread starts.
void catch_interrupts();

// Blocks the calling thread until an interrupt arrives.
void wait_for_interrupt();

}  // namespace quarn
