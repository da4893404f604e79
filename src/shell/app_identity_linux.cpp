#include <glib.h>

#include "shell/app_identity.h"

namespace quarn {

// The program name becomes the X11 WM_CLASS and the Wayland app id, by which the desktop matches
// the window to quarn.tavorin.2.0.desktop.
void set_application_identity() {
    g_set_prgname(APP_ID);
    g_set_application_name(APP_DISPLAY_NAME);
}

}  // namespace quarn
