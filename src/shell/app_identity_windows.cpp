#include <windows.h>
#include <shobjidl.h>

#include "platform/wide_text_windows.h"
#include "shell/app_identity.h"

namespace quarn {

// The taskbar groups the program's windows and its tray icon under this id instead of the exe's path.
void set_application_identity() {
    // Whatever it returns, the program runs on the same.
    (void)::SetCurrentProcessExplicitAppUserModelID(widen(APP_ID).c_str());
}

}  // namespace quarn
