#include "cli/interrupt.h"

#include <windows.h>

#include "platform/handle_windows.h"

namespace quarn {

namespace {

// Set by the console's handler thread, waited on by wait_for_interrupt. Process-wide by nature:
// the console has one handler list per process.
HANDLE interrupted_event() {
    static UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    return event.get();
}

BOOL WINAPI on_console_event(DWORD kind) {
    if (kind != CTRL_C_EVENT && kind != CTRL_BREAK_EVENT) return FALSE;  // closing the console ends us as usual
    ::SetEvent(interrupted_event());
    return TRUE;
}

}  // namespace

void catch_interrupts() {
    interrupted_event();
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

void wait_for_interrupt() { ::WaitForSingleObject(interrupted_event(), INFINITE); }

}  // namespace quarn
