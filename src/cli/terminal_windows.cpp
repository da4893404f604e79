#include <windows.h>

#include "cli/terminal.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace quarn {

StreamFacts standard_stream_facts(StandardStream stream) {
    HANDLE handle = ::GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    StreamFacts facts;
    DWORD mode = 0;
    // A pipe or a file has no console mode.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return facts;
    facts.terminal = true;
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (::GetConsoleScreenBufferInfo(handle, &screen)) {
        facts.columns = static_cast<std::size_t>(screen.srWindow.Right - screen.srWindow.Left + 1);
    }
    // Consoles before Windows 10 show escapes as text: there it stays without colour.
    facts.shows_escapes = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                          ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    return facts;
}

}  // namespace quarn
