/*
 * Pushes an X11 error trap on the default GDK display when constructed and pops it, ignoring
 * trapped errors, when destroyed.
 */
#include "kit/web/XErrorTrap.h"

#include <gdk/gdkx.h>

namespace kit::web {

XErrorTrap::XErrorTrap() {
    if (auto* d = gdk_display_get_default(); d && GDK_IS_X11_DISPLAY(d)) {
        m_display = d;
        gdk_x11_display_error_trap_push(d);
    }
}

XErrorTrap::~XErrorTrap() {
    if (m_display) gdk_x11_display_error_trap_pop_ignored(static_cast<GdkDisplay*>(m_display));
}

}  // namespace kit::web
