#include <windows.h>

#include <system_error>
#include <thread>

#include "platform/wide_text_windows.h"
#include "shell/dashboard_window.h"
#include "shell/start_notice.h"

namespace quarn {

void show_start_notice(const std::string& text) {
    try {
        std::thread([wide = widen(text)] {
            ::MessageBoxW(nullptr, wide.c_str(), widen(DASHBOARD_TITLE).c_str(),
                          MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
        }).detach();
    } catch (const std::system_error&) {
        // No thread for the message: the program runs on all the same.
    }
}

}  // namespace quarn
