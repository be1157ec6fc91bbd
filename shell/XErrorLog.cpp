/*
 * Keeps the X ids of the last eight windows the host destroyed, in a ring that windowGoing fills
 * from any thread, and an Xlib handler that drops errors naming one of them and logs every other
 * error to the console. Both paths return 0, so the program continues.
 */
#include "XErrorLog.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <array>
#include <atomic>
#include <string>

#include "kit/core/Console.h"

#if defined(SDL_VIDEO_DRIVER_X11) && defined(UMBRA_X11)
#include <X11/Xlib.h>

namespace {

// The X windows the host destroyed (the last few; the handler may run on any thread).
std::array<std::atomic<unsigned long>, 8> g_goneWindows{};
// Only grows; modulo the ring size it picks the slot to overwrite, so the ninth window replaces
// the first.
std::atomic<unsigned> g_goneNext{0};

bool windowIsGone(unsigned long id) {
    // Empty slots hold zero, so an error naming no resource is never mistaken for a destroyed
    // window.
    if (id == 0) return false;
    for (const auto& w : g_goneWindows)
        if (w.load() == id) return true;
    return false;
}

int logXError(Display* display, XErrorEvent* e) {
    if (windowIsGone(e->resourceid)) return 0;
    char text[256] = "";
    XGetErrorText(display, e->error_code, text, sizeof text);
    kit::log("X error (the program goes on): " + std::string(text) + ", request " +
             std::to_string(int(e->request_code)) + "." + std::to_string(int(e->minor_code)) + ", resource " +
             std::to_string(e->resourceid));
    return 0;
}

}  // namespace

void installXErrorLog() {
    XSetErrorHandler(&logXError);
}

void windowGoing(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    g_goneWindows[g_goneNext.fetch_add(1) % g_goneWindows.size()] = info.info.x11.window;
}

#else

void installXErrorLog() {}
void windowGoing(SDL_Window*) {}

#endif
